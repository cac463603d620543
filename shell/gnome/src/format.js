// What the top-bar button shows, worked out from the values the application publishes on its D-Bus
// interface. Pure functions over plain values: no GNOME Shell, no GObject, so that they can be tested
// with gjs alone. The build turns this file into the module form each GNOME Shell version loads.

// Direction names of the interface and the colours that mean them; "flat" keeps the theme's colour.
var DIRECTION_COLORS = { up: '#149e52', down: '#d43d33' };

// The text shown before any quote has arrived, and when nothing can be scrolled.
var PLACEHOLDER = 'MARKET';

// Between the end of the ticker strip and its next repetition, in points.
var TICKER_GAP = 28;

// The ticker's viewport, in points, as the application bounds it.
var TICKER_MIN_WIDTH = 80;
var TICKER_MAX_WIDTH = 260;

var TICKER_SEPARATOR = '   \u2022   ';

// Pango markup for `text` with every character that markup gives a meaning to escaped.
function escapeMarkup(text) {
    return String(text ?? '')
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;')
        .replace(/'/g, '&apos;');
}

// The colour of a direction name, or null for "flat" and for names this version does not know. With
// `rising` "red" (the application's RisingColour) a rise takes the red and a fall the green.
function directionColor(direction, rising = 'green') {
    if (!Object.prototype.hasOwnProperty.call(DIRECTION_COLORS, direction))
        return null;
    if (rising === 'red')
        return DIRECTION_COLORS[direction === 'up' ? 'down' : 'up'];
    return DIRECTION_COLORS[direction];
}

// `text` as markup in the colour of `direction`.
function coloredMarkup(text, direction, rising = 'green') {
    const color = directionColor(direction, rising);
    const escaped = escapeMarkup(text);
    return color ? `<span foreground="${color}">${escaped}</span>` : escaped;
}

// The headline: the symbol in the theme's colour, then the price in the colour of the direction;
// the placeholder while there is no symbol.
function headlineMarkup(symbol, priceText, direction, rising = 'green') {
    if (!symbol)
        return escapeMarkup(PLACEHOLDER);
    if (!priceText)
        return escapeMarkup(symbol);
    return `${escapeMarkup(symbol)} ${coloredMarkup(priceText, direction, rising)}`;
}

// The headline as plain text, as a screen reader reads it.
function headlineText(symbol, priceText) {
    if (!symbol)
        return PLACEHOLDER;
    return priceText ? `${symbol} ${priceText}` : symbol;
}

function segmentWords(segment) {
    const words = [segment.symbol ?? '', segment.value ?? ''];
    if (segment.detail)
        words.push(segment.detail);
    return words;
}

// The ticker strip as markup: each segment's symbol, its value in the value's colour and its detail
// in the detail's colour, segments joined by the separator; the placeholder without segments.
function tickerMarkup(segments, rising = 'green') {
    if (!segments || segments.length === 0)
        return escapeMarkup(PLACEHOLDER);
    return segments.map(segment => {
        let markup = `${escapeMarkup(segment.symbol)} ${coloredMarkup(segment.value, segment.valueDirection, rising)}`;
        if (segment.detail)
            markup += ` ${coloredMarkup(segment.detail, segment.detailDirection, rising)}`;
        return markup;
    }).join(escapeMarkup(TICKER_SEPARATOR));
}

// The ticker strip as plain text (the application's TickerText for the same segments).
function tickerText(segments) {
    if (!segments || segments.length === 0)
        return '';
    return segments.map(segment => segmentWords(segment).join(' ')).join(TICKER_SEPARATOR);
}

// The viewport width for the user's ticker width: whole points within the application's bounds.
function tickerViewportWidth(width) {
    const rounded = Math.round(Number(width) || 0);
    return Math.min(TICKER_MAX_WIDTH, Math.max(TICKER_MIN_WIDTH, rounded));
}

// How the ticker is shown: 'headline' (ticker off or nothing to scroll), 'still' (the strip fits the
// viewport, so nothing moves) or 'scroll'.
function tickerMode(enabled, segmentCount, stripWidth, viewportWidth) {
    if (!enabled || !segmentCount)
        return 'headline';
    return stripWidth <= viewportWidth ? 'still' : 'scroll';
}

// One repetition of the strip, in points: its width and the gap, at least one point.
function tickerCycle(stripWidth) {
    return Math.max(1, Math.ceil(stripWidth + TICKER_GAP));
}

// Milliseconds for one cycle at `speed` points per second; 0 when the speed cannot move anything.
function cycleDuration(cycle, speed) {
    if (!(speed > 0) || !(cycle > 0))
        return 0;
    return Math.round(cycle / speed * 1000);
}

// One row of the menu, from a quote record of the interface; unknown keys are ignored. A held
// instrument's record also carries its position's value and day profit or loss.
function quoteRow(record, rising = 'green') {
    return {
        symbol: String(record?.symbol ?? ''),
        name: String(record?.name ?? ''),
        price: String(record?.price ?? ''),
        change: String(record?.change ?? ''),
        changeColor: directionColor(record?.direction, rising),
        value: String(record?.value ?? ''),
        dayChange: String(record?.dayChange ?? ''),
        dayChangeColor: directionColor(record?.dayChangeDirection, rising),
    };
}

// The menu's total row of one entry of PortfolioTotals.
function totalRow(total, rising = 'green') {
    return {
        unit: String(total?.unit ?? ''),
        value: String(total?.value ?? ''),
        dayChange: String(total?.dayChange ?? ''),
        dayChangePercent: String(total?.dayChangePercent ?? ''),
        color: directionColor(total?.direction, rising),
    };
}

// Headline steps for a scroll: down or right moves on, up or left moves back; a smooth scroll by
// the sign of its larger delta; nothing for a scroll too small to tell.
function scrollSteps(direction, dx, dy) {
    switch (direction) {
    case 'up':
    case 'left':
        return -1;
    case 'down':
    case 'right':
        return 1;
    case 'smooth': {
        const delta = Math.abs(dy) >= Math.abs(dx) ? dy : dx;
        if (Math.abs(delta) < 0.5)
            return 0;
        return delta > 0 ? 1 : -1;
    }
    }
    return 0;
}
