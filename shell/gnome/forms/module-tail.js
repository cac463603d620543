
export default class QuaylineExtension extends Extension {
    enable() {
        this._button = addButton();
    }

    disable() {
        this._button?.destroy();
        this._button = null;
    }
}
