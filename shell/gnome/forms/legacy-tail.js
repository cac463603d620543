
class Extension {
    enable() {
        this._button = addButton();
    }

    disable() {
        this._button?.destroy();
        this._button = null;
    }
}

function init() {
    return new Extension();
}
