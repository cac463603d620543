<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>PriceAlert</name>
    <message>
        <source>%1 above %2</source>
        <translation>%1 über %2</translation>
    </message>
    <message>
        <source>%1 below %2</source>
        <translation>%1 unter %2</translation>
    </message>
</context>
<context>
    <name>QuoteText</name>
    <message>
        <source>MARKET</source>
        <translation>MARKT</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Lädt</translation>
    </message>
    <message>
        <source>Server-backed feed</source>
        <translation>Kurse vom Server</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>updating</source>
        <translation>lädt</translation>
    </message>
    <message>
        <source>pts</source>
        <translation>Pkt.</translation>
    </message>
    <message>
        <source>%1 held</source>
        <translation>%1 gehalten</translation>
    </message>
    <message>
        <source>%1 at %2</source>
        <translation>%1 zu %2</translation>
    </message>
    <message>
        <source>Portfolio</source>
        <translation>Depot</translation>
    </message>
</context>
<context>
    <name>StatusCommand</name>
    <message>
        <source>Quayline has quit.</source>
        <translation>Quayline wurde beendet.</translation>
    </message>
    <message>
        <source>Quayline is not running.</source>
        <translation>Quayline läuft nicht.</translation>
    </message>
    <message>
        <source>The command given with --exec failed.</source>
        <translation>Der mit --exec angegebene Befehl ist fehlgeschlagen.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Market quotes in the menu bar.</source>
        <translation>Marktkurse in der Menüleiste.</translation>
    </message>
    <message>
        <source>Print the running instance&apos;s headline quote and exit.</source>
        <translation>Den Hauptkurs der laufenden Instanz ausgeben und beenden.</translation>
    </message>
    <message>
        <source>With --status: print a line at every change until Quayline quits.</source>
        <translation>Mit --status: bei jeder Änderung eine Zeile ausgeben, bis Quayline beendet wird.</translation>
    </message>
    <message>
        <source>With --status: the output format, one of %1.</source>
        <translation>Mit --status: das Ausgabeformat, eines von %1.</translation>
    </message>
    <message>
        <source>Unknown format &quot;%1&quot;; use one of %2.</source>
        <translation>Unbekanntes Format „%1“; verwenden Sie eines von %2.</translation>
    </message>
    <message>
        <source>Prints the running Quayline&apos;s quotes for a panel or status bar, or sends it a command.</source>
        <translation>Gibt die Kurse des laufenden Quayline für eine Leiste oder Statusleiste aus oder sendet ihm einen Befehl.</translation>
    </message>
    <message>
        <source>Open the dropdown panel of the running Quayline, or open it at start.</source>
        <translation>Die Kursliste des laufenden Quayline öffnen oder sie beim Start öffnen.</translation>
    </message>
    <message>
        <source>Open the dropdown panel of the running Quayline.</source>
        <translation>Die Kursliste des laufenden Quayline öffnen.</translation>
    </message>
    <message>
        <source>Open the settings of the running Quayline.</source>
        <translation>Die Einstellungen des laufenden Quayline öffnen.</translation>
    </message>
    <message>
        <source>Ask the running Quayline to refresh now.</source>
        <translation>Das laufende Quayline jetzt aktualisieren lassen.</translation>
    </message>
    <message>
        <source>Ask the running Quayline to quit.</source>
        <translation>Das laufende Quayline beenden.</translation>
    </message>
    <message>
        <source>With --status --follow: run this command line (through /bin/sh) whenever the output changes.</source>
        <translation>Mit --status --follow: diese Befehlszeile (über /bin/sh) ausführen, sobald sich die Ausgabe ändert.</translation>
    </message>
    <message>
        <source>Give one of --status, --show-panel, --show-settings, --refresh and --quit.</source>
        <translation>Bitte nur eine der Optionen --status, --show-panel, --show-settings, --refresh und --quit angeben.</translation>
    </message>
    <message>
        <source>--follow, --format and --exec go with --status.</source>
        <translation>--follow, --format und --exec gehören zu --status.</translation>
    </message>
    <message>
        <source>--exec goes with --follow.</source>
        <translation>--exec gehört zu --follow.</translation>
    </message>
    <message>
        <source>--exec needs a command.</source>
        <translation>--exec braucht einen Befehl.</translation>
    </message>
    <message>
        <source>Market quotes in the panel.</source>
        <translation>Marktkurse in der Leiste.</translation>
    </message>
    <message>
        <source>Quayline needs a graphical desktop, and no display was found (neither DISPLAY nor WAYLAND_DISPLAY leads to one). In a terminal, quayline --status prints the running instance&apos;s quote.</source>
        <translation>Quayline braucht eine grafische Oberfläche, und es wurde keine Anzeige gefunden (weder DISPLAY noch WAYLAND_DISPLAY führt zu einer). Im Terminal gibt quayline --status den Kurs der laufenden Instanz aus.</translation>
    </message>
</context>
<context>
    <name>quayline::ActivityIndicator</name>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
</context>
<context>
    <name>quayline::AppState</name>
    <message>
        <source>Some quotes are currently unavailable from Quayline.</source>
        <translation>Einige Kurse sind bei Quayline gerade nicht verfügbar.</translation>
    </message>
    <message>
        <source>No more instruments can be added; remove one first.</source>
        <translation>Es können keine weiteren Instrumente hinzugefügt werden; entfernen Sie zuerst eines.</translation>
    </message>
    <message>
        <source>This instrument cannot be added.</source>
        <translation>Dieses Instrument kann nicht hinzugefügt werden.</translation>
    </message>
</context>
<context>
    <name>quayline::ApplicationShell</name>
    <message>
        <source>Show Quayline in the top bar</source>
        <translation>Quayline in der oberen Leiste anzeigen</translation>
    </message>
    <message>
        <source>The Quayline extension of GNOME Shell is installed but turned off. Click here to turn it on and see your quotes in the top bar.</source>
        <translation>Die Quayline-Erweiterung für GNOME Shell ist installiert, aber ausgeschaltet. Klicken Sie hier, um sie einzuschalten und Ihre Kurse in der oberen Leiste zu sehen.</translation>
    </message>
</context>
<context>
    <name>quayline::DBusNotifier</name>
    <message>
        <source>Show Quotes</source>
        <translation>Kurse zeigen</translation>
    </message>
</context>
<context>
    <name>quayline::DropdownColumnHeader</name>
    <message>
        <source>TICKER</source>
        <translation>KÜRZEL</translation>
    </message>
    <message>
        <source>NAME</source>
        <translation>NAME</translation>
    </message>
    <message>
        <source>LAST</source>
        <translation>LETZTER</translation>
    </message>
    <message>
        <source>CHG</source>
        <translation>ÄND.</translation>
    </message>
    <message>
        <source>VALUE</source>
        <translation>WERT</translation>
    </message>
    <message>
        <source>DAY P/L</source>
        <translation>TAGES-G/V</translation>
    </message>
</context>
<context>
    <name>quayline::DropdownPanel</name>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Prices are unavailable</source>
        <translation>Kurse sind nicht verfügbar</translation>
    </message>
    <message>
        <source>Loading prices...</source>
        <translation>Kurse werden geladen …</translation>
    </message>
    <message>
        <source>Installing update...</source>
        <translation>Update wird installiert …</translation>
    </message>
    <message>
        <source>Download Update</source>
        <translation>Update laden</translation>
    </message>
</context>
<context>
    <name>quayline::DropdownTotalRow</name>
    <message>
        <source>Total in %1</source>
        <translation>Summe in %1</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Summe</translation>
    </message>
</context>
<context>
    <name>quayline::DropdownUnavailableRow</name>
    <message>
        <source>updating</source>
        <translation>lädt</translation>
    </message>
</context>
<context>
    <name>quayline::FeedSymbolsCard</name>
    <message>
        <source>Feed Symbols</source>
        <translation>Symbole im Feed</translation>
    </message>
    <message>
        <source>Search by name or symbol</source>
        <translation>Nach Name oder Symbol suchen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Press Search to find matching symbols.</source>
        <translation>Klicken Sie auf „Suchen“, um passende Symbole zu finden.</translation>
    </message>
    <message numerus="yes">
        <source>Type at least %n characters to search.</source>
        <translation>
            <numerusform>Geben Sie mindestens %n Zeichen ein, um zu suchen.</numerusform>
            <numerusform>Geben Sie mindestens %n Zeichen ein, um zu suchen.</numerusform>
        </translation>
    </message>
    <message>
        <source>No public symbol matches &quot;%1&quot;.</source>
        <translation>Kein öffentliches Symbol passt zu „%1“.</translation>
    </message>
    <message>
        <source>Pending</source>
        <translation>Ausstehend</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Position...</source>
        <translation>Position …</translation>
    </message>
    <message>
        <source>No symbols in your feed yet. Search by name or ticker to add one.</source>
        <translation>Noch keine Symbole im Feed. Suchen Sie nach Name oder Kürzel, um eines hinzuzufügen.</translation>
    </message>
</context>
<context>
    <name>quayline::HeadlineCard</name>
    <message>
        <source>Headline</source>
        <translation>Schlagzeile</translation>
    </message>
    <message>
        <source>Symbol</source>
        <translation>Symbol</translation>
    </message>
    <message>
        <source>Choose the primary symbol shown when the panel ticker is not scrolling.</source>
        <translation>Wählen Sie das Symbol, das angezeigt wird, wenn der Ticker in der Leiste nicht läuft.</translation>
    </message>
    <message>
        <source>Choose the primary symbol shown when the menu-bar ticker is not scrolling.</source>
        <translation>Wählen Sie das Symbol, das angezeigt wird, wenn der Ticker in der Menüleiste nicht läuft.</translation>
    </message>
    <message>
        <source>Choose Symbol</source>
        <translation>Symbol wählen</translation>
    </message>
    <message>
        <source>Portfolio  Total value and day change</source>
        <translation>Depot  Gesamtwert und Tagesveränderung</translation>
    </message>
</context>
<context>
    <name>quayline::PositionBook</name>
    <message>
        <source>Enter the quantity as a number, like 10 or -5 for a short position.</source>
        <translation>Geben Sie die Menge als Zahl ein, etwa 10 oder -5 für eine Short-Position.</translation>
    </message>
    <message>
        <source>Enter the average cost as a price above zero, or leave it empty.</source>
        <translation>Geben Sie den Durchschnittspreis als Preis über null ein, oder lassen Sie das Feld leer.</translation>
    </message>
    <message>
        <source>This number can be read in two ways; write it with its decimals, like %1.</source>
        <translation>Diese Zahl lässt sich auf zwei Arten lesen; schreiben Sie sie mit Nachkommastellen, etwa %1.</translation>
    </message>
    <message>
        <source>This instrument is no longer in the feed.</source>
        <translation>Dieses Instrument ist nicht mehr im Feed.</translation>
    </message>
</context>
<context>
    <name>quayline::PositionDialog</name>
    <message>
        <source>Position in %1</source>
        <translation>Position in %1</translation>
    </message>
    <message>
        <source>10, or -5 for a short position</source>
        <translation>10, oder -5 für eine Short-Position</translation>
    </message>
    <message>
        <source>Quantity</source>
        <translation>Menge</translation>
    </message>
    <message>
        <source>Optional</source>
        <translation>Optional</translation>
    </message>
    <message>
        <source>Average cost</source>
        <translation>Durchschnittspreis</translation>
    </message>
    <message>
        <source>Remove Position</source>
        <translation>Position entfernen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
</context>
<context>
    <name>quayline::PriceAlertMonitor</name>
    <message>
        <source>%1 is now %2.</source>
        <translation>%1 steht jetzt bei %2.</translation>
    </message>
    <message>
        <source>Enter a valid alert price.</source>
        <translation>Geben Sie einen gültigen Alarmpreis ein.</translation>
    </message>
    <message>
        <source>This price can be read in two ways; write it with its decimals, like %1.</source>
        <translation>Dieser Preis lässt sich auf zwei Arten lesen; schreiben Sie ihn mit Nachkommastellen, etwa %1.</translation>
    </message>
    <message>
        <source>Choose an instrument for the alert.</source>
        <translation>Wählen Sie ein Instrument für den Alarm.</translation>
    </message>
</context>
<context>
    <name>quayline::PriceAlertsCard</name>
    <message>
        <source>Pricing alerts</source>
        <translation>Preisalarme</translation>
    </message>
    <message>
        <source>Pick an instrument, choose the trigger, and set the line.</source>
        <translation>Wählen Sie ein Instrument und die Richtung, und legen Sie die Marke fest.</translation>
    </message>
    <message>
        <source>Instrument</source>
        <translation>Instrument</translation>
    </message>
    <message>
        <source>Trigger</source>
        <translation>Auslöser</translation>
    </message>
    <message>
        <source>Target price</source>
        <translation>Zielpreis</translation>
    </message>
    <message>
        <source>Add Alert</source>
        <translation>Alarm hinzufügen</translation>
    </message>
    <message>
        <source>Alerts fire when an updated price crosses the target.</source>
        <translation>Ein Alarm löst aus, wenn ein neuer Kurs den Zielpreis kreuzt.</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>Preis</translation>
    </message>
    <message>
        <source>Choose Symbol</source>
        <translation>Symbol wählen</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Above</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Below</source>
        <translation>Unter</translation>
    </message>
    <message>
        <source>Add a symbol to your feed to set an alert.</source>
        <translation>Fügen Sie Ihrem Feed ein Symbol hinzu, um einen Alarm zu setzen.</translation>
    </message>
</context>
<context>
    <name>quayline::QuoteStrip</name>
    <message>
        <source>Quayline quotes</source>
        <translation>Quayline-Kurse</translation>
    </message>
</context>
<context>
    <name>quayline::QuoteStyleCard</name>
    <message>
        <source>Quote Style</source>
        <translation>Kursdarstellung</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rot</translation>
    </message>
    <message>
        <source>Rising prices</source>
        <translation>Steigende Kurse</translation>
    </message>
    <message>
        <source>The colour of a rise; a fall takes the other one. Many East Asian markets show rises in red.</source>
        <translation>Die Farbe eines Anstiegs; ein Rückgang erhält die andere. Viele ostasiatische Märkte zeigen Anstiege in Rot.</translation>
    </message>
    <message>
        <source>Percentage</source>
        <translation>Prozent</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Betrag</translation>
    </message>
    <message>
        <source>Amount and percentage</source>
        <translation>Betrag und Prozent</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Veränderung</translation>
    </message>
    <message>
        <source>How the change since the previous close reads in the panel and the ticker.</source>
        <translation>Wie die Veränderung seit dem letzten Schlusskurs im Panel und im Ticker erscheint.</translation>
    </message>
    <message>
        <source>Cycle the headline</source>
        <translation>Schlagzeile wechseln</translation>
    </message>
    <message>
        <source>Show the selected quotes one after another in place of the scrolling ticker.</source>
        <translation>Zeigt die ausgewählten Kurse nacheinander statt des Lauftickers.</translation>
    </message>
    <message numerus="yes">
        <source>Every %n seconds</source>
        <translation>
            <numerusform>Jede Sekunde</numerusform>
            <numerusform>Alle %n Sekunden</numerusform>
        </translation>
    </message>
    <message>
        <source>Next quote</source>
        <translation>Nächster Kurs</translation>
    </message>
</context>
<context>
    <name>quayline::SelectorButton</name>
    <message>
        <source>SELECT</source>
        <translation>WÄHLEN</translation>
    </message>
</context>
<context>
    <name>quayline::SettingsView</name>
    <message>
        <source>Quayline Settings</source>
        <translation>Quayline-Einstellungen</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Updates</translation>
    </message>
    <message>
        <source>Feed</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>Ticker</source>
        <translation>Ticker</translation>
    </message>
</context>
<context>
    <name>quayline::ShellExtensionCard</name>
    <message>
        <source>Show in the GNOME top bar</source>
        <translation>In der oberen Leiste von GNOME anzeigen</translation>
    </message>
    <message>
        <source>The Quayline extension shows the headline and the ticker in GNOME&apos;s top bar.</source>
        <translation>Die Quayline-Erweiterung zeigt die Schlagzeile und den Ticker in der oberen Leiste von GNOME.</translation>
    </message>
    <message>
        <source>GNOME Shell did not make the change.</source>
        <translation>GNOME Shell hat die Änderung nicht übernommen.</translation>
    </message>
</context>
<context>
    <name>quayline::StartAtLoginCard</name>
    <message>
        <source>Start Quayline when you log in</source>
        <translation>Quayline bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Quayline opens in the panel each time you log in to this computer.</source>
        <translation>Quayline erscheint bei jeder Anmeldung an diesem Computer in der Leiste.</translation>
    </message>
    <message>
        <source>Quayline opens in the menu bar each time you log in to this computer.</source>
        <translation>Quayline erscheint bei jeder Anmeldung an diesem Computer in der Menüleiste.</translation>
    </message>
</context>
<context>
    <name>quayline::StatusMenu</name>
    <message>
        <source>Show Quotes</source>
        <translation>Kurse zeigen</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Refresh Now</source>
        <translation>Jetzt aktualisieren</translation>
    </message>
    <message>
        <source>Scrolling Ticker</source>
        <translation>Laufender Ticker</translation>
    </message>
    <message>
        <source>Quote Strip on the Desktop</source>
        <translation>Kursleiste auf dem Schreibtisch</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>quayline::TickerCard</name>
    <message>
        <source>Panel Ticker</source>
        <translation>Ticker in der Leiste</translation>
    </message>
    <message>
        <source>Menu Bar Ticker</source>
        <translation>Ticker in der Menüleiste</translation>
    </message>
    <message>
        <source>Scroll every selected quote right to left in the panel.</source>
        <translation>Alle ausgewählten Kurse laufen in der Leiste von rechts nach links.</translation>
    </message>
    <message>
        <source>Scroll every selected quote right to left in the menu bar.</source>
        <translation>Alle ausgewählten Kurse laufen in der Menüleiste von rechts nach links.</translation>
    </message>
    <message>
        <source>Ticker Width</source>
        <translation>Tickerbreite</translation>
    </message>
    <message>
        <source>%1 px</source>
        <translation>%1 px</translation>
    </message>
    <message>
        <source>Choose how much panel space the scrolling ticker can use.</source>
        <translation>Legen Sie fest, wie viel Platz der Ticker in der Leiste nutzen darf.</translation>
    </message>
    <message>
        <source>Choose how much menu-bar space the scrolling ticker can use.</source>
        <translation>Legen Sie fest, wie viel Platz der Ticker in der Menüleiste nutzen darf.</translation>
    </message>
    <message>
        <source>Show quote strip on the desktop</source>
        <translation>Kursleiste auf dem Schreibtisch zeigen</translation>
    </message>
    <message>
        <source>A small window above the other windows that shows the label or the scrolling ticker, for desktops whose panel shows only icons. Drag it where you want it; click it for the quotes.</source>
        <translation>Ein kleines Fenster über den anderen Fenstern, das die Anzeige oder den laufenden Ticker zeigt, für Arbeitsflächen, deren Leiste nur Symbole zeigt. Ziehen Sie es, wohin Sie möchten; ein Klick zeigt die Kurse.</translation>
    </message>
</context>
<context>
    <name>quayline::UpdateController</name>
    <message>
        <source>Checking for an update...</source>
        <translation>Suche nach einem Update …</translation>
    </message>
    <message>
        <source>Try again after %1.</source>
        <translation>Versuchen Sie es nach %1 erneut.</translation>
    </message>
    <message>
        <source>Couldn’t check for updates right now. Try again later.</source>
        <translation>Die Suche nach Updates ist gerade nicht möglich. Versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>You’re up to date.</source>
        <translation>Quayline ist auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>Update %1 found. Installing in the background...</source>
        <translation>Update %1 gefunden. Es wird im Hintergrund installiert …</translation>
    </message>
    <message>
        <source>Update %1 is ready. Use Download Update to install it.</source>
        <translation>Update %1 ist bereit. Installieren Sie es über „Update laden“.</translation>
    </message>
    <message>
        <source>Update %1 is available from your system’s package manager.</source>
        <translation>Update %1 ist über die Paketverwaltung Ihres Systems verfügbar.</translation>
    </message>
    <message>
        <source>Update %1 is available. Install Quayline under /opt/ or ~/Applications/ to update automatically.</source>
        <translation>Update %1 ist verfügbar. Installieren Sie Quayline unter /opt/ oder ~/Applications/, damit es sich automatisch aktualisiert.</translation>
    </message>
    <message>
        <source>Update %1 is available. Install Quayline in Applications to update automatically.</source>
        <translation>Update %1 ist verfügbar. Installieren Sie Quayline im Ordner „Programme“, damit es sich automatisch aktualisiert.</translation>
    </message>
    <message>
        <source>Installing update %1 in the background...</source>
        <translation>Update %1 wird im Hintergrund installiert …</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Dev</source>
        <translation>Entwicklung</translation>
    </message>
    <message>
        <source>local</source>
        <translation>lokal</translation>
    </message>
</context>
<context>
    <name>quayline::UpdatesTab</name>
    <message>
        <source>Version &amp; Updates</source>
        <translation>Version und Updates</translation>
    </message>
    <message>
        <source>Installed Version</source>
        <translation>Installierte Version</translation>
    </message>
    <message>
        <source>Installing in the background...</source>
        <translation>Installation im Hintergrund …</translation>
    </message>
    <message>
        <source>Download Update</source>
        <translation>Update laden</translation>
    </message>
    <message>
        <source>Quayline was installed by your system’s package manager, which installs its updates. Checking here tells you when a newer version exists.</source>
        <translation>Quayline wurde über die Paketverwaltung Ihres Systems installiert, die auch die Updates installiert. Hier erfahren Sie, wann es eine neuere Version gibt.</translation>
    </message>
    <message>
        <source>Automatic update checks run once per day. When Quayline is installed under /opt/ or ~/Applications/, updates install in the background and relaunch the app.</source>
        <translation>Einmal am Tag wird automatisch nach Updates gesucht. Ist Quayline unter /opt/ oder ~/Applications/ installiert, werden Updates im Hintergrund installiert und die App neu gestartet.</translation>
    </message>
    <message>
        <source>Automatic update checks run once per day. When Quayline is installed in Applications, updates install in the background and relaunch the app.</source>
        <translation>Einmal am Tag wird automatisch nach Updates gesucht. Ist Quayline im Ordner „Programme“ installiert, werden Updates im Hintergrund installiert und die App neu gestartet.</translation>
    </message>
    <message>
        <source>Checking for Update...</source>
        <translation>Suche nach Update …</translation>
    </message>
    <message>
        <source>Check for Update after %1</source>
        <translation>Nach %1 nach Updates suchen</translation>
    </message>
    <message>
        <source>Check for Update</source>
        <translation>Nach Update suchen</translation>
    </message>
</context>
</TS>
