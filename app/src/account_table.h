#pragma once
// The accounts table's rows and the log table, as the workers' status and log maps fill them.

#include <QString>
#include <QVariantMap>
#include <QVector>

#include <utility>

class QTableWidget;

// Columns of the accounts table.
namespace account_column {
inline constexpr int box = 0;
inline constexpr int device = 1;
inline constexpr int status = 7;
}  // namespace account_column

// The log keeps this many lines, newest first; older ones are dropped.
inline constexpr int max_log_lines = 1000;

// "Wexa(<row>)", the device name of account row `row` (1-based).
QString device_name_for_row(int row);

// The device a status or log map is about; empty when it names none.
QString device_of(const QVariantMap& map);

// The cells a status map changes: (column, text) for each shown key that the map holds
// as text, in column order. Keys it lacks leave their cells as they are.
QVector<std::pair<int, QString>> status_cells(const QVariantMap& status);

// Fills the cells of every row whose device column names the map's device.
void apply_status(QTableWidget& accounts, const QVariantMap& status);

// Inserts the line at the top of the log table and drops lines beyond max_log_lines.
// Both texts are shown as they are, never as markup.
void prepend_log_line(QTableWidget& log, const QString& time, const QString& text);
