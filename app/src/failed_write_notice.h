#pragma once
// A setting the user changed that the file refused (a read-only settings folder, a full
// disk): the user is told once, and told again only after a write has gone through since.
// The field that was changed then shows what the file holds.

#include <QString>

#include <functional>

class FailedWriteNotice {
public:
    // Shows the message: caption, then text.
    using Show = std::function<void(const QString& caption, const QString& text)>;

    explicit FailedWriteNotice(Show show) : show_(std::move(show)) {}

    // Whose write it was: a field the user changed, which then shows the file again, or
    // the program's own bookkeeping, where no field changed.
    enum class Origin { UserEdit, Program };

    // Passes the write's result through; a failure is told unless it has been already.
    bool check(bool written, const QString& file, Origin origin = Origin::UserEdit);

private:
    Show show_;
    bool told_ = false;
};
