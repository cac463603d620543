// The top-bar button of Quayline. It shows what the running application publishes on its D-Bus
// interface (app.quayline.Quayline, see docs/dbus-interface.md) and fetches nothing itself: the
// headline in its trend colours, or the scrolling ticker; a menu with a row per quote and the
// application's actions. The build wraps this body in the module form of each GNOME Shell version,
// which brings GObject, GLib, Gio, Clutter, St, Pango, Main, PanelMenu, PopupMenu and Format.

const BUS_NAME = 'app.quayline.Quayline';
const OBJECT_PATH = '/app/quayline/Quayline';
const DESKTOP_ID = 'app.quayline.Quayline.desktop';
// The opacity of the button while the application is not running.
const DIMMED_OPACITY = 128;

// The ticker: a window of the user's width onto the strip, which the compositor's frame clock moves
// right to left (a timeline on the strip that repeats every strip cycle). It moves only while it is on
// screen and the strip is wider than the window. A timeline of its own rather than ease(): an
// endless ease would keep the shell from ever counting as idle. The strip moves in whole pixels, so
// that the panel is redrawn only when the text really moved (34 times a second at the usual speed,
// not at every frame) and the glyphs stay sharp.
const Ticker = GObject.registerClass(
class QuaylineTicker extends St.Widget {
    _init() {
        super._init({
            layout_manager: new Clutter.FixedLayout(),
            clip_to_allocation: true,
            y_expand: true,
            style_class: 'quayline-ticker',
        });
        this._strip = new St.BoxLayout({ style_class: 'quayline-ticker-strip' });
        this._copies = [0, 1].map(() => {
            const label = new St.Label({ y_align: Clutter.ActorAlign.CENTER });
            label.clutter_text.ellipsize = Pango.EllipsizeMode.NONE;
            return label;
        });
        this._gap = new St.Widget({ width: Format.TICKER_GAP });
        this._strip.add_child(this._copies[0]);
        this._strip.add_child(this._gap);
        this._strip.add_child(this._copies[1]);
        this.add_child(this._strip);
        this._markup = null;
        this._speed = 0;
        this._mode = 'headline';
        this._allowed = true;
        this.connect('notify::height', () => this._center());
        this.connect('notify::mapped', () => this._sync());
        this.connect('destroy', () => this._stop());
    }

    // The strip's markup, the window's width and the speed in points per second.
    setContent(markup, width, speed) {
        if (markup !== this._markup) {
            this._markup = markup;
            this._copies.forEach(label => label.clutter_text.set_markup(markup));
            this.get_accessible()?.set_name(this._copies[0].get_text());
        }
        this.width = Format.tickerViewportWidth(width);
        this._speed = speed;
        this._sync();
    }

    // Whether the ticker may move at all (false while the shell shows the overview or the screen
    // is off); it moves only when it is also on screen.
    setAllowed(allowed) {
        this._allowed = allowed;
        this._sync();
    }

    // 'still' when the strip fits, 'scroll' when it moves or would move where it on screen.
    get mode() {
        return this._mode;
    }

    get isMoving() {
        return this._timeline?.is_playing() ?? false;
    }

    // How far the strip has moved left within the current cycle, in points.
    get offset() {
        return -this._strip.translation_x;
    }

    _center() {
        this._strip.y = Math.max(0, Math.floor((this.height - this._strip.height) / 2));
    }

    _sync() {
        if (!this.mapped) {
            // Not on screen: nothing to measure, nothing to move.
            this._stop();
            return;
        }
        const [, stripWidth] = this._copies[0].get_preferred_width(-1);
        this._mode = Format.tickerMode(true, 1, stripWidth, this.width);
        const cycle = Format.tickerCycle(stripWidth);
        const duration = Format.cycleDuration(cycle, this._speed);
        this._gap.visible = this._copies[1].visible = this._mode === 'scroll';
        this._center();
        if (this._mode !== 'scroll' || !this._allowed || duration === 0) {
            this._stop();
            if (this._mode !== 'scroll')
                this._strip.translation_x = 0;
            return;
        }
        if (this.isMoving && this._cycle === cycle && this._duration === duration)
            return;
        this._cycle = cycle;
        this._duration = duration;
        // Keep the phase: a strip moved by a whole cycle looks the same.
        const phase = ((this.offset % cycle) + cycle) % cycle;
        const speed = this._speed;
        this._stop();
        this._timeline = new Clutter.Timeline({ actor: this._strip, duration, repeat_count: -1 });
        this._timeline.connect('new-frame', timeline => {
            const offset = (phase + timeline.get_elapsed_time() * speed / 1000) % cycle;
            const x = -Math.round(offset);
            if (x !== this._strip.translation_x)
                this._strip.translation_x = x;
        });
        this._timeline.start();
    }

    _stop() {
        this._timeline?.stop();
        this._timeline = null;
    }
});

var QuaylineButton = GObject.registerClass(
class QuaylineButton extends PanelMenu.Button {
    _init() {
        super._init(0.5, 'Quayline', false);
        this.add_style_class_name('quayline-button');
        const box = new St.BoxLayout({ style_class: 'panel-status-menu-box' });
        this._headline = new St.Label({ y_align: Clutter.ActorAlign.CENTER, style_class: 'quayline-headline' });
        this._ticker = new Ticker();
        box.add_child(this._headline);
        box.add_child(this._ticker);
        this.add_child(box);
        this.label_actor = this._headline;

        this._proxy = null;
        this._cancellable = new Gio.Cancellable();
        this._signals = [];
        this._followShell();
        this.connect('scroll-event', (actor, event) => this._onScroll(event));
        this._buildMenu({});
        this._sync();

        Gio.DBusProxy.new_for_bus(Gio.BusType.SESSION, Gio.DBusProxyFlags.DO_NOT_AUTO_START, null,
            BUS_NAME, OBJECT_PATH, BUS_NAME, this._cancellable, (source, result) => {
                try {
                    this._proxy = Gio.DBusProxy.new_for_bus_finish(result);
                } catch (e) {
                    if (!e.matches(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED))
                        logError(e, 'Quayline: no session bus');
                    return;
                }
                // The proxy follows the name: it reads every property again when the application
                // (re)appears, and announces that as a change of the owner and of the properties.
                this._proxy.connectObject(
                    'g-properties-changed', () => this._sync(),
                    'notify::g-name-owner', () => this._sync(), this);
                this._sync();
            });
    }

    // The shell's states in which the ticker stops although the button exists.
    _followShell() {
        const update = () => this._ticker.setAllowed(!Main.overview.visible && !this._screenOff());
        Main.overview.connectObject('showing', update, 'hidden', update, this);
        this._monitorManager = global.backend.get_monitor_manager?.() ?? null;
        this._monitorManager?.connectObject('notify::power-save-mode', update, this);
        update();
    }

    _screenOff() {
        // Meta.PowerSaveMode.ON is 0; anything else blanks the screens.
        return (this._monitorManager?.power_save_mode ?? 0) > 0;
    }

    get isRunning() {
        return Boolean(this._proxy?.g_name_owner);
    }

    _value(name, fallback) {
        const value = this._proxy?.get_cached_property(name);
        return value ? value.recursiveUnpack() : fallback;
    }

    _sync() {
        if (!this.isRunning) {
            this._headline.text = 'Quayline';
            this._headline.show();
            this._ticker.hide();
            this.opacity = DIMMED_OPACITY;
            this.accessible_name = 'Quayline';
            this.menu.close();
            this._buildMenu({});
            return;
        }
        this.opacity = 255;
        const symbol = this._value('Symbol', '');
        const price = this._value('PriceText', '');
        const direction = this._value('Direction', 'flat');
        const rising = this._value('RisingColour', 'green');
        this._headline.clutter_text.set_markup(Format.headlineMarkup(symbol, price, direction, rising));
        this.accessible_name = Format.headlineText(symbol, price);

        const segments = this._value('TickerSegments', []);
        const enabled = this._value('TickerEnabled', false);
        if (Format.tickerMode(enabled, segments.length, 1, 0) === 'headline') {
            this._ticker.hide();
            this._headline.show();
        } else {
            this._headline.hide();
            this._ticker.show();
            this._ticker.setContent(Format.tickerMarkup(segments, rising), this._value('TickerWidth', 120),
                this._value('TickerSpeed', 0));
        }
        this._buildMenu({
            quotes: this._value('QuoteRecords', []),
            totals: this._value('PortfolioTotals', []),
            error: this._value('LastError', ''),
            rising,
        });
    }

    _buildMenu({ quotes = [], totals = [], error = '', rising = 'green' }) {
        const key = JSON.stringify([this.isRunning, quotes, totals, error, rising, this._value('Symbol', '')]);
        if (key === this._menuKey)
            return;
        this._menuKey = key;
        this.menu.removeAll();
        if (!this.isRunning)
            return;
        // A click on a row makes that quote the headline: the application moves its headline by
        // the distance from the one shown.
        const shown = Math.max(0, quotes.findIndex(record => record.symbol === this._value('Symbol', '')));
        quotes.forEach((record, index) => {
            const item = this._quoteItem(Format.quoteRow(record, rising));
            item.connect('activate', () => {
                if (index !== shown)
                    this._call('StepHeadline', new GLib.Variant('(i)', [index - shown]));
            });
            this.menu.addMenuItem(item);
        });
        for (const total of totals) {
            const row = Format.totalRow(total, rising);
            const title = totals.length > 1 ? `Total in ${row.unit}` : 'Total';
            this.menu.addMenuItem(this._quoteItem({
                symbol: title, name: '', price: row.dayChangePercent, change: '', changeColor: null,
                value: row.value, dayChange: row.dayChange, dayChangeColor: row.color,
            }, false));
        }
        if (error) {
            const item = new PopupMenu.PopupMenuItem(error, { reactive: false, style_class: 'quayline-error' });
            item.label.clutter_text.line_wrap = true;
            this.menu.addMenuItem(item);
        }
        if (quotes.length || error)
            this.menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
        this.menu.addAction('Refresh Now', () => this._call('Refresh'));
        this.menu.addAction('Settings...', () => this._call('ShowSettings'));
        this.menu.addAction('Quit', () => this._call('Quit'));
    }

    _quoteItem(row, reactive = true) {
        const item = new PopupMenu.PopupBaseMenuItem({ style_class: 'quayline-quote', reactive });
        const texts = [
            [row.symbol, 'quayline-quote-symbol', null],
            [row.name, 'quayline-quote-name', null],
            [row.price, 'quayline-quote-price', null],
            [row.change, 'quayline-quote-change', row.changeColor],
        ];
        // A held instrument (and a total) also shows the position's value and day profit or loss.
        if (row.value) {
            texts.push([row.value, 'quayline-quote-price', null]);
            texts.push([row.dayChange, 'quayline-quote-change', row.dayChangeColor]);
        }
        for (const [text, style, color] of texts) {
            const label = new St.Label({ text, style_class: style, y_align: Clutter.ActorAlign.CENTER });
            if (style === 'quayline-quote-name')
                label.x_expand = true;
            if (color)
                label.style = `color: ${color};`;
            item.add_child(label);
        }
        return item;
    }

    _call(method, parameters = null) {
        this._proxy?.call(method, parameters, Gio.DBusCallFlags.NONE, -1, this._cancellable, (proxy, result) => {
            try {
                proxy.call_finish(result);
            } catch (e) {
                if (!e.matches(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED))
                    log(`Quayline: ${method} failed: ${e.message}`);
            }
        });
    }

    _launch() {
        const app = Gio.DesktopAppInfo.new(DESKTOP_ID);
        if (!app) {
            log(`Quayline: ${DESKTOP_ID} is not installed`);
            return;
        }
        try {
            app.launch([], global.create_app_launch_context(0, -1));
        } catch (e) {
            logError(e, 'Quayline: cannot start the application');
        }
    }

    vfunc_event(event) {
        const type = event.type();
        if (!this.isRunning && (type === Clutter.EventType.BUTTON_PRESS || type === Clutter.EventType.TOUCH_BEGIN)) {
            this._launch();
            return Clutter.EVENT_STOP;
        }
        return super.vfunc_event(event);
    }

    // Through the signal, which passes a Clutter.Event in every Shell version (the virtual function
    // gets a bare ClutterScrollEvent before 45).
    _onScroll(event) {
        // A wheel notch also comes as an emulated smooth scroll (and a touchpad's smooth scroll as
        // emulated notches): one step per notch.
        if (!this.isRunning || event.is_pointer_emulated() || event.get_time() === this._lastScrollTime)
            return Clutter.EVENT_PROPAGATE;
        this._lastScrollTime = event.get_time();
        const names = {
            [Clutter.ScrollDirection.UP]: 'up',
            [Clutter.ScrollDirection.DOWN]: 'down',
            [Clutter.ScrollDirection.LEFT]: 'left',
            [Clutter.ScrollDirection.RIGHT]: 'right',
            [Clutter.ScrollDirection.SMOOTH]: 'smooth',
        };
        const direction = names[event.get_scroll_direction()];
        const [dx, dy] = direction === 'smooth' ? event.get_scroll_delta() : [0, 0];
        const steps = Format.scrollSteps(direction, dx, dy);
        if (steps !== 0)
            this._call('StepHeadline', new GLib.Variant('(i)', [steps]));
        return Clutter.EVENT_STOP;
    }

    destroy() {
        this._cancellable.cancel();
        this._proxy?.disconnectObject(this);
        this._proxy = null;
        Main.overview.disconnectObject(this);
        this._monitorManager?.disconnectObject(this);
        super.destroy();
    }
});

// Where the button goes in the top bar, and the name the shell keeps it under.
const STATUS_AREA_ROLE = 'quayline';

function addButton() {
    const button = new QuaylineButton();
    Main.panel.addToStatusArea(STATUS_AREA_ROLE, button, 1, 'right');
    return button;
}
