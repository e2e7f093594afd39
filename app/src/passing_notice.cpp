/*
 * Shows a non-modal information box with one Ok button and closes it after lifetime_ms with a
 * single-shot timer; closing deletes the box.
 */
#include "passing_notice.h"

#include <QMessageBox>
#include <QTimer>

QMessageBox* show_passing_notice(QWidget* parent, const QString& caption, const QString& text,
                                 int lifetime_ms)
{
    auto* box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);  // the text carries settings the user typed
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // The box is the timer's context, so if the user closes the box first, the pending close goes
    // with it.
    QTimer::singleShot(lifetime_ms, box, &QMessageBox::close);
    box->show();
    return box;
}
