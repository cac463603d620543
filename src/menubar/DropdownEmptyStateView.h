#pragma once

#include <QWidget>
#include <optional>

namespace quayline {

class ActivityIndicator;
class FittedTextLabel;
class WrappedTextLabel;

// What the dropdown shows before any quote has arrived: a title, a progress indicator while a
// refresh runs, and an optional detail line.
class DropdownEmptyStateView : public QWidget {
    Q_OBJECT
public:
    DropdownEmptyStateView(const QString& title, const std::optional<QString>& detail, bool isRefreshing,
                           QWidget* parent = nullptr);

    FittedTextLabel* titleLabel() const { return m_title; }
    // Absent without a detail.
    WrappedTextLabel* detailLabel() const { return m_detail; }
    // Absent while no refresh runs.
    ActivityIndicator* activityIndicator() const { return m_activity; }

private:
    FittedTextLabel* m_title = nullptr;
    WrappedTextLabel* m_detail = nullptr;
    ActivityIndicator* m_activity = nullptr;
};

} // namespace quayline
