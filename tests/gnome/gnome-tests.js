// The GNOME Shell extension in a real GNOME Shell, driven from outside: the shell through
// org.gnome.Shell.Eval (unsafe mode) and its screenshot interface, the application through its own
// D-Bus interface. run-gnome-tests.sh starts the shell, the service and the session; this script
// starts and stops the application and checks what the top bar shows.
//
//   gjs gnome-tests.js   (environment: QUAYLINE, QUAYLINE_PREFS, QUAYLINE_UUID, QUAYLINE_WORK,
//                         optional QUAYLINE_SHOTS, QUAYLINE_MEASURE_CPU, QUAYLINE_SHELL_PID)
'use strict';

const { Gio, GLib, GdkPixbuf } = imports.gi;
const System = imports.system;

const env = name => GLib.getenv(name) ?? '';
const QUAYLINE = env('QUAYLINE');
const PREFS = env('QUAYLINE_PREFS');
const UUID = env('QUAYLINE_UUID');
const WORK = env('QUAYLINE_WORK');
const SHOTS = env('QUAYLINE_SHOTS');
const APP_NAME = 'app.quayline.Quayline';
const APP_PATH = '/app/quayline/Quayline';
const bus = Gio.DBus.session;
// The virtual monitor's width (run-gnome-tests.sh).
const SCREEN_WIDTH = 1600;

let failures = 0;
function check(ok, what, detail = '') {
    if (ok) {
        print(`ok: ${what}`);
    } else {
        failures++;
        print(`FAIL: ${what}${detail ? `\n    ${detail}` : ''}`);
    }
    return ok;
}

function call(dest, path, iface, method, args, timeout = 30000) {
    return bus.call_sync(dest, path, iface, method, args, null, Gio.DBusCallFlags.NONE, timeout, null);
}

// JS run inside the shell; its result comes back through JSON.
function shell(code) {
    const [ok, out] = call('org.gnome.Shell', '/org/gnome/Shell', 'org.gnome.Shell', 'Eval',
        new GLib.Variant('(s)', [code])).deepUnpack();
    if (!ok)
        throw new Error(`Eval failed: ${out}\n  for: ${code}`);
    return out === '' ? undefined : JSON.parse(out);
}

function sleep(ms) {
    GLib.usleep(ms * 1000);
}

// Polls `fn` until it returns something truthy; the last value goes into the failure message.
function waitFor(what, fn, seconds = 60) {
    const end = GLib.get_monotonic_time() + seconds * 1e6;
    let last;
    for (;;) {
        try {
            last = fn();
            if (last)
                return last;
        } catch (e) {
            last = `${e}`;
        }
        if (GLib.get_monotonic_time() > end)
            throw new Error(`timed out after ${seconds} s waiting for ${what}; last: ${JSON.stringify(last)}`);
        sleep(200);
    }
}

function appRunning() {
    return call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameHasOwner',
        new GLib.Variant('(s)', [APP_NAME])).deepUnpack()[0];
}

function app() {
    const reply = call(APP_NAME, APP_PATH, 'org.freedesktop.DBus.Properties', 'GetAll',
        new GLib.Variant('(s)', [APP_NAME]));
    return reply.recursiveUnpack()[0];
}

function appCall(method, args = null) {
    call(APP_NAME, APP_PATH, APP_NAME, method, args);
}

// The button's state as the shell has it.
function button() {
    return shell(`(() => {
        const b = Main.panel.statusArea.quayline;
        if (!b) return null;
        const [x, y] = b.get_transformed_position();
        const quotes = b.menu._getMenuItems()
            .filter(i => i.has_style_class_name && i.has_style_class_name('quayline-quote'))
            .map(i => i.get_children().filter(c => /^quayline-quote-/.test(c.style_class ?? '')).map(c => c.text));
        const actions = b.menu._getMenuItems().filter(i => i.label && i.reactive).map(i => i.label.text);
        return {
            text: b._headline.text, headline: b._headline.visible, ticker: b._ticker.visible,
            opacity: b.opacity, mode: b._ticker.mode, moving: b._ticker.isMoving, offset: b._ticker.offset,
            tickerWidth: b._ticker.width, running: b.isRunning, quotes, actions,
            x: Math.round(x), y: Math.round(y), width: Math.round(b.width), height: Math.round(b.height),
            label: (() => { const [lx, ly] = b._headline.get_transformed_position();
                return { x: Math.round(lx), y: Math.round(ly), width: Math.round(b._headline.width),
                    height: Math.round(b._headline.height) }; })(),
        };
    })()`);
}

// A picture of part of the screen, through the shell's screenshot interface.
function screenshot(name, x, y, width, height) {
    const file = GLib.build_filenamev([SHOTS || WORK, `${name}.png`]);
    const [ok] = call('org.gnome.Shell', '/org/gnome/Shell/Screenshot', 'org.gnome.Shell.Screenshot',
        'ScreenshotArea', new GLib.Variant('(iiiibs)', [x, y, width, height, false, file])).deepUnpack();
    if (!ok)
        throw new Error(`no screenshot ${file}`);
    return file;
}

// How many pixels of a picture are clearly green (#149e52 and its anti-aliased edges) or red (#d43d33).
function trendPixels(file) {
    const pixbuf = GdkPixbuf.Pixbuf.new_from_file(file);
    const pixels = pixbuf.get_pixels();
    const n = pixbuf.get_n_channels(), stride = pixbuf.get_rowstride();
    let green = 0, red = 0;
    for (let y = 0; y < pixbuf.get_height(); y++) {
        for (let x = 0; x < pixbuf.get_width(); x++) {
            const i = y * stride + x * n;
            const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
            if (g > 60 && g > r + 40 && g > b + 20)
                green++;
            else if (r > 80 && r > g + 60 && r > b + 60)
                red++;
        }
    }
    return { green, red };
}

function writePreferences(lines) {
    GLib.mkdir_with_parents(GLib.path_get_dirname(PREFS), 0o700);
    GLib.file_set_contents(PREFS, `[General]\n${lines.join('\n')}\n`);
}

let appProcess = null;
function startApp() {
    const launcher = new Gio.SubprocessLauncher({
        flags: Gio.SubprocessFlags.STDERR_MERGE,
    });
    launcher.set_stdout_file_path(GLib.build_filenamev([WORK, 'logs', 'quayline.log']));
    appProcess = launcher.spawnv([QUAYLINE]);
    waitFor('the application on the bus', appRunning, 90);
}

function stopApp() {
    if (appRunning())
        appCall('Quit');
    waitFor('the application to leave the bus', () => !appRunning(), 60);
    if (appProcess) {
        appProcess.wait(null);
        appProcess = null;
    }
}

function headlineOf(values) {
    return values.PriceText ? `${values.Symbol} ${values.PriceText}` : values.Symbol;
}

function cpuTicks(pid) {
    const [, bytes] = GLib.file_get_contents(`/proc/${pid}/stat`);
    const fields = new TextDecoder().decode(bytes).split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]); // utime + stime, after pid and comm
}

function main() {
    shell(`Main.extensionManager.enableExtension('${UUID}') || true`);
    const state = waitFor('the extension enabled',
        () => shell(`(() => { const e = Main.extensionManager.lookup('${UUID}');
            return e && (e.state === 1 ? 'enabled' : e.state === 3 ? 'error: ' + e.error : null); })()`));
    if (!check(state === 'enabled', 'the extension loads and is enabled', state))
        return;

    // --- Without the application: dimmed, named after it --------------------------------------
    let b = waitFor('the button', button);
    check(b.text === 'Quayline' && b.opacity < 255 && b.headline && !b.ticker,
        'without the application the button reads "Quayline", dimmed', JSON.stringify(b));

    // --- The headline -----------------------------------------------------------------------------
    writePreferences(['quoteTickerScrollEnabled=false']);
    startApp();
    let values = waitFor('the first quotes', () => { const v = app(); return v.PriceText ? v : null; });
    // Bitcoin as the headline: the simulated feed moves crypto every few seconds, also at weekends.
    for (let i = 0; i < values.QuoteRecords.length && values.Symbol !== 'BTC'; i++) {
        appCall('StepHeadline', new GLib.Variant('(i)', [1]));
        values = waitFor('the next headline', () => { const v = app(); return v.Symbol !== values.Symbol ? v : null; });
    }
    check(values.Symbol === 'BTC', 'StepHeadline over the interface moves the headline to Bitcoin', values.Symbol);
    b = waitFor('the label to read the headline', () => {
        const now = button();
        return now.running && now.text === headlineOf(app()) ? now : null;
    });
    check(b.opacity === 255 && b.headline && !b.ticker, 'the label reads the headline, not dimmed',
        `${b.text} / ${headlineOf(values)}`);

    // A price move: refresh until the simulated price has moved.
    const before = values.PriceText;
    values = waitFor('a price move', () => {
        appCall('Refresh');
        sleep(1500);
        const v = app();
        return v.PriceText !== before && v.Direction !== 'flat' ? v : null;
    }, 120);
    b = waitFor('the label to follow the move', () => {
        const now = button();
        return now.text === headlineOf(app()) ? now : null;
    });
    values = app();
    check(b.text === headlineOf(values), `after the move the label reads "${headlineOf(values)}"`, b.text);
    const shot = screenshot('gnome-headline', b.label.x, b.label.y, b.label.width, b.label.height);
    const colours = trendPixels(shot);
    const expectGreen = values.Direction === 'up';
    check(expectGreen ? colours.green > 5 && colours.red === 0 : colours.red > 5 && colours.green === 0,
        `the price is drawn in the colour of "${values.Direction}"`, JSON.stringify(colours));
    if (SHOTS)
        screenshot('gnome-topbar', SCREEN_WIDTH - 700, 0, 700, b.height);

    // The menu: a row per quote, as the interface lists them.
    b = button();
    const records = values.QuoteRecords.map(r => [r.symbol, r.name, r.price, r.change]);
    check(JSON.stringify(b.quotes) === JSON.stringify(records), 'the menu has a row per quote of the interface',
        `${JSON.stringify(b.quotes)} / ${JSON.stringify(records)}`);
    check(JSON.stringify(b.actions) === JSON.stringify(['Refresh Now', 'Settings...', 'Quit']),
        'the menu ends with Refresh Now, Settings..., Quit', JSON.stringify(b.actions));
    if (SHOTS) {
        shell("Main.panel.statusArea.quayline.menu.open(false); ''");
        sleep(800);
        screenshot('gnome-menu', SCREEN_WIDTH - 600, 0, 600, 340);
        shell("Main.panel.statusArea.quayline.menu.close(false); ''");
    }

    // A wheel step over the button moves the headline on.
    const symbol = values.Symbol;
    shell(`(() => { const C = imports.gi.Clutter, G = imports.gi.GLib;
        if (!global._quaylineTestPointer)
            global._quaylineTestPointer = C.get_default_backend().get_default_seat()
                .create_virtual_device(C.InputDeviceType.POINTER_DEVICE);
        const p = global._quaylineTestPointer;
        p.notify_absolute_motion(G.get_monotonic_time(), ${b.x + b.width / 2}, ${b.y + b.height / 2});
        p.notify_discrete_scroll(G.get_monotonic_time() + 1000, C.ScrollDirection.DOWN, C.ScrollSource.WHEEL);
        return ''; })()`);
    const stepped = waitFor('the headline to step', () => { const v = app(); return v.Symbol !== symbol ? v : null; }, 20);
    check(stepped.Symbol === values.QuoteRecords[(values.QuoteRecords.findIndex(r => r.symbol === symbol) + 1) %
        values.QuoteRecords.length].symbol, 'a wheel step down shows the next quote', stepped.Symbol);
    waitFor('the label to show the stepped headline', () => button().text === headlineOf(app()));

    // "Quit" in the menu quits the application; the button dims.
    shell(`(() => { const b = Main.panel.statusArea.quayline;
        b.menu.open(false);
        b.menu._getMenuItems().find(i => i.label && i.label.text === 'Quit').activate(imports.gi.Clutter.get_current_event());
        return ''; })()`);
    waitFor('the application to quit through the menu', () => !appRunning(), 60);
    appProcess?.wait(null);
    appProcess = null;
    check(true, '"Quit" in the menu quits the application');
    b = waitFor('the button to dim', () => { const now = button(); return now.opacity < 255 ? now : null; });
    check(b.text === 'Quayline' && !b.running, 'when the application quits the button dims', JSON.stringify(b));

    // --- The ticker ------------------------------------------------------------------------------
    writePreferences(['quoteTickerScrollEnabled=true', 'quoteTickerWidth=120']);
    startApp();
    b = waitFor('the label to return as the ticker', () => {
        const now = button();
        return now.running && now.ticker && now.moving ? now : null;
    });
    check(b.opacity === 255 && b.mode === 'scroll' && b.tickerWidth === 120,
        'when the application starts again the label returns, here as the ticker at its width', JSON.stringify(b));
    const first = button().offset;
    if (SHOTS)
        screenshot('gnome-ticker-1', b.x - 20, 0, b.width + 40, b.height);
    sleep(1000);
    const second = button().offset;
    if (SHOTS)
        screenshot('gnome-ticker-2', b.x - 20, 0, b.width + 40, b.height);
    // The strip moves right to left; it may have wrapped once between the reads.
    check(second !== first, 'the ticker offset advances between two reads', `${first} -> ${second}`);

    // The overview covers the desktop: the ticker stops, and goes on when it closes.
    shell("Main.overview.show(); ''");
    const paused = waitFor('the ticker to stop in the overview', () => !button().moving, 30);
    shell("Main.overview.hide(); ''");
    const resumed = waitFor('the ticker to move again after the overview', () => button().moving, 30);
    check(paused && resumed, 'the ticker stops while the overview shows and moves again after it');

    if (env('QUAYLINE_MEASURE_CPU')) {
        const pid = env('QUAYLINE_SHELL_PID');
        const seconds = Number(env('QUAYLINE_MEASURE_CPU'));
        const hz = 100;
        let t0 = cpuTicks(pid);
        sleep(seconds * 1000);
        const scrolling = (cpuTicks(pid) - t0) / hz;
        shell(`Main.extensionManager.disableExtension('${UUID}') || true`);
        sleep(2000);
        t0 = cpuTicks(pid);
        sleep(seconds * 1000);
        const disabled = (cpuTicks(pid) - t0) / hz;
        print(`cpu: gnome-shell used ${scrolling.toFixed(2)} s CPU in ${seconds} s with the ticker scrolling, ` +
            `${disabled.toFixed(2)} s with the extension disabled`);
        shell(`Main.extensionManager.enableExtension('${UUID}') || true`);
        waitFor('the button back', () => { const now = button(); return now && now.running ? now : null; });
    }

    // The application gone, the button dims; a click on it starts the application through its
    // desktop entry, and the label returns.
    stopApp();
    b = waitFor('the button to dim', () => { const now = button(); return now.opacity < 255 ? now : null; });
    check(!b.ticker && b.text === 'Quayline', 'the ticker stops and the button dims when the application quits',
        JSON.stringify(b));
    // What a click on the dimmed button does (a synthesized click does not reliably reach the
    // button in a headless shell): start the application through its desktop entry.
    shell("Main.panel.statusArea.quayline._launch(); ''");
    waitFor('the application started through its desktop entry', appRunning, 90);
    b = waitFor('the label to return', () => { const now = button(); return now.running && now.moving ? now : null; });
    check(b.opacity === 255, 'the dimmed button starts the application through its desktop entry; the label returns');

    // A ticker that fits its width stands still: no transition, no frames.
    stopApp();
    writePreferences(['selectedInstrumentIDs=silver', 'quoteTickerScrollEnabled=true', 'quoteTickerWidth=260']);
    startApp();
    b = waitFor('the one-quote ticker', () => {
        const now = button();
        return now.running && now.ticker && app().TickerSegments.length === 1 ? now : null;
    });
    const a1 = button();
    sleep(700);
    const a2 = button();
    check(a1.mode === 'still' && !a1.moving && !a2.moving && a1.offset === 0 && a2.offset === 0,
        'a ticker that fits its width does not move (no transition on the frame clock)', JSON.stringify([a1, a2]));
    stopApp();
}

try {
    main();
} catch (e) {
    failures++;
    print(`FAIL: ${e.message ?? e}`);
    print(e.stack ?? '');
}
try {
    if (appRunning())
        appCall('Quit');
} catch (e) {
    // Nothing left to stop.
}
print(failures ? `${failures} GNOME Shell check(s) failed` : 'all GNOME Shell checks passed');
System.exit(failures ? 1 : 0);
