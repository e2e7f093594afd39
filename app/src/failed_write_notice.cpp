#include "failed_write_notice.h"

bool FailedWriteNotice::check(bool written, const QString& file)
{
    if (written) {
        told_ = false;
        return true;
    }
    if (!told_) {
        told_ = true;
        show_(QStringLiteral("Lỗi"),
              QStringLiteral("Không lưu được cài đặt vào %1 (thư mục settings chỉ đọc hoặc ổ "
                             "đĩa đầy). Ô vừa sửa hiện lại giá trị đang có trong file.")
                  .arg(file));
    }
    return false;
}
