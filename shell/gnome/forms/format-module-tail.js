
export {
    DIRECTION_COLORS, PLACEHOLDER, TICKER_GAP, TICKER_MIN_WIDTH, TICKER_MAX_WIDTH, TICKER_SEPARATOR,
    escapeMarkup, directionColor, coloredMarkup, headlineMarkup, headlineText, tickerMarkup, tickerText,
    tickerViewportWidth, tickerMode, tickerCycle, cycleDuration, quoteRow, totalRow, scrollSteps,
};
