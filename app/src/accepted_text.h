#pragma once
// Whether an edit's text is a finished value: its validator (if any) accepts it fully.
// Texts a validator lets through while the user types ("" or "0" where 1 to 9 is asked
// for) are never stored.

class QLineEdit;

bool holds_accepted_text(const QLineEdit& edit);
