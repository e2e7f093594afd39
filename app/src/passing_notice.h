#pragma once
// An information box that does not block the window and closes itself.

#include <QString>

class QMessageBox;
class QWidget;

inline constexpr int passing_notice_ms = 10000;

// Shows the box and returns it; it deletes itself once closed.
QMessageBox* show_passing_notice(QWidget* parent, const QString& caption, const QString& text,
                                 int lifetime_ms = passing_notice_ms);
