/*
 * True when the edit has no validator, or when its validator calls the whole current text
 * Acceptable, checked from position 0.
 */
#include "accepted_text.h"

#include <QLineEdit>
#include <QValidator>

bool holds_accepted_text(const QLineEdit& edit)
{
    const QValidator* validator = edit.validator();
    if (!validator)
        return true;
    QString text = edit.text();
    int position = 0;
    return validator->validate(text, position) == QValidator::Acceptable;
}
