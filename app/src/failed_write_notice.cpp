#include "failed_write_notice.h"

bool FailedWriteNotice::check(bool written, const QString& file, Origin origin)
{
    if (written) {
        told_ = false;
        return true;
    }
    if (!told_) {
        told_ = true;
        QString text = QStringLiteral("Không lưu được cài đặt vào %1 (thư mục settings chỉ đọc "
                                      "hoặc ổ đĩa đầy).")
                           .arg(file);
        if (origin == Origin::UserEdit)
            text += QStringLiteral(" Ô vừa sửa hiện lại giá trị đang có trong file.");
        show_(QStringLiteral("Lỗi"), text);
    }
    return false;
}
