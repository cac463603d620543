#pragma once

#include <QIODevice>
#include <QLatin1StringView>
#include <QSettings>

namespace quayline {

// The preferences file on disk: the INI form QSettings writes (sections, escaped keys, escaped values,
// "@ByteArray(…)", "@DateTime(…)", text lists), read by a reader of our own so that QSettings' own INI
// reader, which decodes every "@Variant(…)" and "@DateTime(…)" of a file through QDataStream,
// recursively and without bound, never sees the file.
//
// Reading takes one pass over the bytes and holds nothing deeper than one value. It turns into
// settings only the forms this application writes: text, text lists, numbers and booleans as text,
// "@ByteArray(…)", "@String(…)", "@Invalid()", and "@DateTime(…)" holding exactly one date-time. A value
// of any other form ("@Variant(…)", a "@DateTime(…)" holding anything else, "@Rect(…)", text starting
// with a lone "@") is never decoded: it is set aside, as the text it has in the file, under
// "unreadablePreferences/<key>", its key reads as absent, and a warning names the key. What is written
// is what QSettings' own writer writes, so an older build reads the file as before.
namespace IniPreferencesFormat {

inline constexpr QLatin1StringView unreadableGroup{"unreadablePreferences"};

// The QSettings format whose reader and writer are the ones below (registered on first use).
QSettings::Format format();

bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

} // namespace IniPreferencesFormat

} // namespace quayline
