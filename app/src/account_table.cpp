/*
 * Maps the workers' status maps and log lines onto the accounts table and the log table. device_of
 * picks out the device a map is about. status_cells turns the map's shown keys into (column, text)
 * pairs, and apply_status writes them into each row whose device cell names that device.
 */
#include "account_table.h"

#include <QTableWidget>
#include <QTableWidgetItem>

#include "bot/status_key.h"

namespace {

// Status keys in the order of their columns, from column 2 on.
constexpr StatusKey shown_status_keys[] = {StatusKey::Name, StatusKey::Level, StatusKey::PosX,
                                           StatusKey::PosY, StatusKey::Slots, StatusKey::Status};
// Name is in column 2 and Status in column 7, the same column as account_column::status.
constexpr int first_status_column = 2;

}  // namespace

QString device_name_for_row(int row)
{
    // Example: row 3 gives "Wexa(3)".
    return QStringLiteral("Wexa(%1)").arg(row);
}

QString device_of(const QVariantMap& map)
{
    return map.value(device_key_text()).toString();
}

QVector<std::pair<int, QString>> status_cells(const QVariantMap& status)
{
    QVector<std::pair<int, QString>> cells;
    int column = first_status_column;
    for (const StatusKey key : shown_status_keys) {
        const auto it = status.constFind(status_key_text(key));
        if (it != status.constEnd() && it->canConvert<QString>())
            cells.push_back({column, it->toString()});
        // The column advances even for a missing key, so each key keeps its own column: a map
        // holding only Level and Status gives (3, level) and (7, status).
        ++column;
    }
    return cells;
}

void apply_status(QTableWidget& accounts, const QVariantMap& status)
{
    const QString device = device_of(status);
    if (device.isEmpty())
        return;
    const auto cells = status_cells(status);
    for (int row = 0; row < accounts.rowCount(); ++row) {
        const QTableWidgetItem* name = accounts.item(row, account_column::device);
        if (!name || name->text() != device)
            continue;
        for (const auto& [column, text] : cells) {
            // Cells with no item are skipped, not created.
            if (QTableWidgetItem* cell = accounts.item(row, column))
                cell->setText(text);
        }
    }
}

void prepend_log_line(QTableWidget& log, const QString& time, const QString& text)
{
    log.insertRow(0);
    log.setItem(0, 0, new QTableWidgetItem(time));
    log.setItem(0, 1, new QTableWidgetItem(text));
    // Trims from the bottom, where the oldest lines are.
    if (log.rowCount() > max_log_lines)
        log.setRowCount(max_log_lines);
}
