// GNOME Shell 43 and 44: a legacy-import extension.
'use strict';

const { GObject, GLib, Gio, Clutter, St, Pango } = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const Format = imports.misc.extensionUtils.getCurrentExtension().imports.format;
