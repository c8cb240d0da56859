// The table of the service's own English labels and the one-way fallback for the others.
#include "cloud/account/ServiceLabel.h"

#include "i18n/UiText.h"

#include <array>
#include <utility>

namespace orvane {

namespace {

// The service speaks English for these; the catalogue holds the Chinese source texts.
using LabelTable = std::array<std::pair<const char*, const char*>, 21>;

const LabelTable& serviceLabels()
{
    static const LabelTable labels{{
        {"Platform overview", "全站统计"},
        {"Team overview", "团队统计"},
        {"Personal overview", "个人统计"},
        {"Personal statistics", "个人统计"},
        {"Administrator", "管理员"},
        {"Supervisor", "版主"},
        {"Moderator", "版主"},
        {"Super administrator", "超级管理员"},
        {"Team leader", "会员"},
        {"Member", "会员"},
        {"Guest", "游客"},
        {"Orvane projects", "Orvane 工程"},
        {"Videos", "视频素材"},
        {"Images", "图片"},
        {"Controller files", "控制器文件"},
        {"Unclassified", "未分类"},
        {"Queued", "等待处理"},
        {"Processing", "正在处理"},
        {"Ready", "可用"},
        {"Processing failed", "处理失败"},
        {"Original saved; preview not supported", "原件已保存，暂不支持预览"},
    }};
    return labels;
}

// The Chinese source text the table gives `text`; null for a text outside it.
const char* mappedSource(const QString& text)
{
    for (const auto& [english, chinese] : serviceLabels()) {
        if (text == QLatin1String(english))
            return chinese;
    }
    return nullptr;
}

} // namespace

QString localizeServiceLabel(const QString& text)
{
    if (const char* source = mappedSource(text))
        return uiText(source);
    return uiLanguageIsEnglish() ? translateUiText(text, true) : text;
}

QString serviceLabelSource(const QString& text)
{
    const char* source = mappedSource(text);
    return source ? QString::fromUtf8(source) : text;
}

} // namespace orvane
