// The formatting logic of the GNOME Shell extension, as tables of cases; run with `gjs -m` next to
// the generated ES-module form of format.js. Exits 1 on the first table with a failure.
import * as Format from './format.js';
import System from 'system';

const UP = '#149e52';
const DOWN = '#d43d33';
let failures = 0;

function same(actual, expected) {
    return JSON.stringify(actual) === JSON.stringify(expected);
}

function table(name, fn, cases) {
    for (const [tag, args, expected] of cases) {
        let actual;
        try {
            actual = fn(...args);
        } catch (e) {
            actual = `threw ${e}`;
        }
        if (same(actual, expected)) {
            print(`ok: ${name}: ${tag}`);
        } else {
            failures++;
            print(`FAIL: ${name}: ${tag}\n  expected ${JSON.stringify(expected)}\n  actual   ${JSON.stringify(actual)}`);
        }
    }
}

table('headlineMarkup', Format.headlineMarkup, [
    ['placeholder before any quote', ['', '', 'flat'], 'MARKET'],
    ['the application\'s placeholder has no price', ['MARKET', '', 'flat'], 'MARKET'],
    ['rise: price in green', ['AAPL', '$187.20', 'up'], `AAPL <span foreground="${UP}">$187.20</span>`],
    ['fall: price in red', ['BTC', '$66,134', 'down'], `BTC <span foreground="${DOWN}">$66,134</span>`],
    ['flat: the theme\'s colour', ['EUR', '$1.08', 'flat'], 'EUR $1.08'],
    ['unknown direction: the theme\'s colour', ['EUR', '$1.08', 'sideways'], 'EUR $1.08'],
    ['markup from the service is escaped', ['<b>&', '$1<i>', 'up'],
        `&lt;b&gt;&amp; <span foreground="${UP}">$1&lt;i&gt;</span>`],
    ['quotes cannot leave the attribute', ['A"', '"\'', 'down'],
        `A&quot; <span foreground="${DOWN}">&quot;&apos;</span>`],
    ['red rising: a rise in red', ['N225', '38,872 pts', 'up', 'red'], `N225 <span foreground="${DOWN}">38,872 pts</span>`],
    ['red rising: a fall in green', ['N225', '38,872 pts', 'down', 'red'], `N225 <span foreground="${UP}">38,872 pts</span>`],
    ['an unknown rising colour is green', ['A', '$1', 'up', 'blue'], `A <span foreground="${UP}">$1</span>`],
]);

table('headlineText', Format.headlineText, [
    ['placeholder', ['', ''], 'MARKET'],
    ['symbol and price', ['AAPL', '$187.20'], 'AAPL $187.20'],
]);

const alpha = { symbol: 'A', value: '$1.00', valueDirection: 'up', detail: '▲ +1.01%', detailDirection: 'up' };
const beta = { symbol: 'B', value: 'updating', valueDirection: 'flat', detail: '', detailDirection: 'flat' };
const gamma = { symbol: 'G', value: '$9.00', valueDirection: 'down', detail: '▲ +0.50%', detailDirection: 'up', extra: 1 };
table('tickerMarkup', Format.tickerMarkup, [
    ['no segments: placeholder', [[]], 'MARKET'],
    ['segment with detail, then one without',
        [[alpha, beta]],
        `A <span foreground="${UP}">$1.00</span> <span foreground="${UP}">▲ +1.01%</span>   •   B updating`],
    ['value and detail keep their own colours (unknown keys ignored)',
        [[gamma]], `G <span foreground="${DOWN}">$9.00</span> <span foreground="${UP}">▲ +0.50%</span>`],
    ['red rising swaps both colours of a segment',
        [[gamma], 'red'], `G <span foreground="${UP}">$9.00</span> <span foreground="${DOWN}">▲ +0.50%</span>`],
]);

table('tickerText', Format.tickerText, [
    ['no segments', [[]], ''],
    ['as the application writes it', [[alpha, beta]], 'A $1.00 ▲ +1.01%   •   B updating'],
]);

table('tickerViewportWidth', Format.tickerViewportWidth, [
    ['default', [120], 120],
    ['above the range', [300], 260],
    ['below the range', [79.6], 80],
    ['rounded half up', [80.5], 81],
    ['missing', [undefined], 80],
]);

table('tickerMode', Format.tickerMode, [
    ['ticker off', [false, 3, 500, 120], 'headline'],
    ['nothing to scroll', [true, 0, 0, 120], 'headline'],
    ['fits: still', [true, 1, 100, 120], 'still'],
    ['exactly fits: still', [true, 1, 120, 120], 'still'],
    ['wider: scroll', [true, 2, 121, 120], 'scroll'],
]);

table('tickerCycle', Format.tickerCycle, [
    ['strip and gap, rounded up', [100.2], 129],
    ['never zero', [-50], 1],
]);

table('cycleDuration', Format.cycleDuration, [
    ['34 points per second', [340, 34], 10000],
    ['no speed: nothing moves', [340, 0], 0],
    ['missing speed', [340, undefined], 0],
]);

const noPosition = { value: '', dayChange: '', dayChangeColor: null };
table('quoteRow', Format.quoteRow, [
    ['rise', [{ id: 'aapl', symbol: 'AAPL', name: 'Apple', price: '$187.20', change: '▲ +1.00%', direction: 'up' }],
        { symbol: 'AAPL', name: 'Apple', price: '$187.20', change: '▲ +1.00%', changeColor: UP, ...noPosition }],
    ['fall', [{ symbol: 'X', name: 'Ex', price: '$1.00', change: '▼ -2.00%', direction: 'down' }],
        { symbol: 'X', name: 'Ex', price: '$1.00', change: '▼ -2.00%', changeColor: DOWN, ...noPosition }],
    ['no change: theme colour', [{ symbol: 'Y', name: 'Why', price: '$2.00', change: 'Live', direction: 'flat' }],
        { symbol: 'Y', name: 'Why', price: '$2.00', change: 'Live', changeColor: null, ...noPosition }],
    ['missing keys read as empty', [{}],
        { symbol: '', name: '', price: '', change: '', changeColor: null, ...noPosition }],
    ['prototype names are no directions', [{ direction: 'constructor' }],
        { symbol: '', name: '', price: '', change: '', changeColor: null, ...noPosition }],
    ['a held instrument with red rising',
        [{ symbol: 'X', price: '$10.00', change: '▲ +1.00%', direction: 'up', value: '$100.00', dayChange: '-$5.00',
            dayChangeDirection: 'down' }, 'red'],
        { symbol: 'X', name: '', price: '$10.00', change: '▲ +1.00%', changeColor: DOWN, value: '$100.00',
            dayChange: '-$5.00', dayChangeColor: UP }],
]);

table('totalRow', Format.totalRow, [
    ['a gain', [{ unit: 'USD', value: '$1,250', dayChange: '+$12.50', dayChangePercent: '+1.01%', direction: 'up' }],
        { unit: 'USD', value: '$1,250', dayChange: '+$12.50', dayChangePercent: '+1.01%', color: UP }],
    ['a loss with red rising', [{ unit: 'points', value: '5,000 pts', direction: 'down' }, 'red'],
        { unit: 'points', value: '5,000 pts', dayChange: '', dayChangePercent: '', color: UP }],
]);

table('scrollSteps', Format.scrollSteps, [
    ['wheel down moves on', ['down', 0, 0], 1],
    ['wheel up moves back', ['up', 0, 0], -1],
    ['right', ['right', 0, 0], 1],
    ['left', ['left', 0, 0], -1],
    ['smooth down', ['smooth', 0, 1], 1],
    ['smooth up', ['smooth', 0.2, -1], -1],
    ['smooth sideways', ['smooth', -2, 0.5], -1],
    ['too small to tell', ['smooth', 0.1, 0.2], 0],
    ['unknown', [undefined, 0, 0], 0],
]);

if (failures > 0) {
    print(`${failures} case(s) failed`);
    System.exit(1);
}
print('all cases passed');
