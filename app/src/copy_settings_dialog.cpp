#include "copy_settings_dialog.h"

#include <QCheckBox>
#include <QDebug>

#include "account_settings.h"
#include "device/qt_messages.h"
#include "failed_write_notice.h"

namespace {

constexpr int dialog_height = 600;

template <typename Visit>
void for_each_box(QLayout& layout, Visit visit)
{
    for (int i = 0; i < layout.count(); ++i) {
        if (auto* box = qobject_cast<QCheckBox*>(layout.itemAt(i)->widget()))
            visit(*box);
    }
}

}  // namespace

CopySettingsDialog::CopySettingsDialog(QSettings& devices, FailedWriteNotice& failed_writes,
                                       int width, QWidget* parent)
    : QDialog(parent),
      devices_(devices),
      failed_writes_(failed_writes)
{
    ui.setupUi(this);
    setFixedSize(width, dialog_height);
    connect(ui.copy_select_all, &QCheckBox::toggled, this,
            &CopySettingsDialog::select_all_copy_targets);
    connect(ui.copy_apply_button, &QPushButton::clicked, this,
            &CopySettingsDialog::apply_copy_settings);
    connect(ui.copy_cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

void CopySettingsDialog::prepare(const QString& source, const QStringList& devices)
{
    source_ = source;
    ui.copy_select_all->setChecked(false);
    while (QLayoutItem* item = ui.copy_list_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    int count = 0;
    for (const QString& device : devices) {
        qCDebug(log_app) << device;
        if (device.isEmpty() || device == source)
            continue;
        ui.copy_list_layout->addWidget(new QCheckBox(device, ui.copy_list_widget));
        ++count;
    }
    ui.copy_from_label->setText(QStringLiteral("Copy từ: ") + source + QStringLiteral("/ Tổng: ") +
                                QString::number(count));
}

QStringList CopySettingsDialog::targets() const
{
    QStringList names;
    for_each_box(*ui.copy_list_layout, [&](QCheckBox& box) { names << box.text(); });
    return names;
}

void CopySettingsDialog::select_all_copy_targets(bool checked)
{
    for_each_box(*ui.copy_list_layout, [&](QCheckBox& box) { box.setChecked(checked); });
}

void CopySettingsDialog::apply_copy_settings()
{
    const bool train = ui.copy_train_box->isChecked();
    const bool refine = ui.copy_refine_box->isChecked();
    bool written = true;
    for_each_box(*ui.copy_list_layout, [&](QCheckBox& box) {
        if (!box.isChecked() || box.text().isEmpty() || source_.isEmpty() || !written)
            return;
        qCDebug(log_app) << "copy to" << box.text();
        written = account_settings::copy_settings(devices_, source_, box.text(), train, refine);
    });
    failed_writes_.check(written, devices_.fileName());
    reject();
}
