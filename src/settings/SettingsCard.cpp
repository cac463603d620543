/*
 * Gives each settings card the same rounded background, outline and 8-point corners, and a
 * vertical body layout with 20-point margins.
 */
#include "settings/SettingsCard.h"

#include "settings/SettingsStyle.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

SettingsCard::SettingsCard(const QString& title, QWidget* parent)
    : RoundedPanel(parent)
{
    setFill(SettingsStyle::cardBackground());
    setOutline(SettingsStyle::outline());
    setRadius(8);
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(20, 20, 20, 20);
    m_body->setSpacing(14);
    // An empty title adds no label, so the body starts with the caller's content; otherwise the
    // semibold title is the body's first item.
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, this);
        label->setObjectName(u"cardTitle"_s);
        label->setFont(SettingsStyle::semibold(label->font()));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, SettingsStyle::cardTitle());
        label->setPalette(palette);
        m_body->addWidget(label);
    }
}

} // namespace quayline
