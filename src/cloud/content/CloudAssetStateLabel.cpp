// The labels of the states, approvals and kinds that cloud asset and member records carry.
#include "cloud/content/CloudAssetStateLabel.h"

#include "i18n/UiText.h"

#include <array>
#include <utility>

namespace orvane {

QString cloudAssetStateLabel(const QString& key)
{
    static const std::array<std::pair<const char*, const char*>, 13> labels{{
        {"ready", "可播放"},
        {"pending", "待审核"},
        {"approved", "已通过"},
        {"rejected", "已拒绝"},
        {"queued", "等待处理"},
        {"processing", "正在处理"},
        {"failed", "处理失败"},
        {"unsupported", "仅下载原件"},
        {"image", "图片"},
        {"video", "视频"},
        {"project", "工程"},
        {"controller", "控制器文件"},
        {"package", "控制器包"},
    }};
    for (const auto& [state, label] : labels) {
        if (key == QLatin1String(state))
            return uiText(label);
    }
    return key;
}

} // namespace orvane
