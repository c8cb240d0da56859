// The LAN channel's lines: each state's text in Chinese and in English, made when read.
#include "i18n/UiLanguage.h"
#include "lansync/LanSyncController.h"

#include <QScopeGuard>
#include <QTest>

using namespace orvane;

// Makes the line type known to Qt's meta type system, through which QTest stores a column's values
// and hands them back by type in QFETCH. The macro stands at global scope, outside any namespace,
// so it takes the fully qualified name.
Q_DECLARE_METATYPE(orvane::LanSyncStatusLine)

class TestLanSyncStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls this before textsInBothLanguages and then runs that test once for each row, so a
    // failure names the row's state. A state is checked only if it has a row here; add one with
    // both texts when a state is added.
    void textsInBothLanguages_data()
    {
        // The names must match the QFETCH variables below, and the order must match the values
        // streamed by the row helper, since QTest pairs them by position and type.
        QTest::addColumn<LanSyncStatusLine>("line");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // The parameter is a LanSyncStatusLine, so a row can pass a bare state, which converts to
        // a line without a reason, or a braced pair of state and reason. The literals are decoded
        // as UTF-8, which the Chinese texts need.
        const auto row = [](const char* name, LanSyncStatusLine line, const char* chinese, const char* english) {
            QTest::newRow(name) << line << QString::fromUtf8(chinese) << QString::fromUtf8(english);
        };
        // No state means no text in either language. QString compares null and empty as equal, so
        // both count as a match here.
        row("none", LanSyncStatus::None, "", "");
        // Texts are compared whole, punctuation included: the Chinese has a full-width comma and
        // full stop, the English a semicolon. Any rewording of a text has to be made here as well.
        row("handshake timed out", LanSyncStatus::HandshakeTimedOut, "局域网握手超时，保留 Cloud 同步。",
            "The LAN handshake timed out; Cloud sync stays.");
        row("acknowledgement timed out", LanSyncStatus::AcknowledgementTimedOut,
            "局域网确认超时，正在恢复最新工程到 Cloud。",
            "The LAN acknowledgement timed out; restoring the latest project to Cloud.");
        row("lease ended", LanSyncStatus::LeaseEnded, "局域网授权到期，同步暂停。",
            "The LAN authorisation expired; sync paused.");
        // Close to the row for LeaseEnded, but this text does not say that sync is paused. The
        // exact comparison catches the two states being swapped.
        row("lease expired", LanSyncStatus::LeaseExpired, "局域网授权已到期。", "The LAN authorisation has expired.");
        row("lease revoked", LanSyncStatus::LeaseRevoked, "局域网授权已撤销。", "The LAN authorisation was revoked.");
        row("revoked or expired", LanSyncStatus::LeaseRevokedOrExpired, "局域网授权已撤销或到期。",
            "The LAN authorisation was revoked or has expired.");
        row("permission lost", LanSyncStatus::PermissionLost, "局域网连接权限已失效。",
            "The LAN connection permission is no longer valid.");
        row("channel changed", LanSyncStatus::ChannelChanged, "局域网通道已变化，同步暂停。",
            "The LAN channel has changed; sync paused.");
        row("verification stale", LanSyncStatus::VerificationStale, "局域网验证响应已过期。",
            "The LAN verification response has expired.");
        row("peer left", LanSyncStatus::PeerLeft, "对方已离开，局域网直连已结束。",
            "The other side has left; the LAN direct channel has ended.");
        row("disconnected", LanSyncStatus::Disconnected, "局域网已断开，正在恢复 Cloud。",
            "The LAN was disconnected; restoring Cloud.");
        row("unreachable", LanSyncStatus::Unreachable, "局域网不可达，保留最新工程。",
            "The LAN is unreachable; the latest project stays.");
        row("fingerprint", LanSyncStatus::FingerprintMismatch, "局域网证书指纹不匹配。",
            "The LAN certificate fingerprint does not match.");
        row("send queue", LanSyncStatus::SendQueueFull, "局域网发送队列超过限制，同步暂停。",
            "The LAN send queue is over its limit; sync paused.");
        row("certificate", LanSyncStatus::CertificateUnavailable, "局域网证书不可用，继续 Cloud 中转。",
            "The LAN certificate is unavailable; continuing over the Cloud relay.");
        row("listen failed", LanSyncStatus::ListenFailed, "局域网监听失败，继续 Cloud 中转。",
            "LAN listening failed; continuing over the Cloud relay.");
        row("too many callers", LanSyncStatus::TooManyCallers, "局域网未确认的连接过多。",
            "Too many unconfirmed LAN connections.");
        row("handshake invalid", LanSyncStatus::HandshakeInvalid, "局域网握手无效。", "Invalid LAN handshake.");
        row("baseline unverifiable", LanSyncStatus::BaselineUnverifiable, "无法验证 Cloud 工程基线。",
            "Cannot verify the Cloud project baseline.");
        row("ticket refused", LanSyncStatus::TicketRefused, "局域网票据未通过 Cloud 验证。",
            "The LAN ticket failed Cloud verification.");
        row("unsupported frame", LanSyncStatus::UnsupportedFrame, "局域网收到不支持的数据帧。",
            "The LAN received an unsupported data frame.");
        row("message too large", LanSyncStatus::MessageTooLarge, "局域网消息超过限制。", "LAN message over the limit.");
        // The same Chinese ending is worded differently in English from one state to the next:
        // "Invalid LAN handshake." above, "LAN message invalid." here. Each state has its own full
        // sentence, not one built from a shared pattern.
        row("message invalid", LanSyncStatus::MessageInvalid, "局域网消息无效。", "LAN message invalid.");
        row("not authorised yet", LanSyncStatus::NotAuthorizedYet, "局域网尚未授权，拒绝数据帧。",
            "LAN not authorised yet; frame refused.");
        row("stale frame", LanSyncStatus::StaleFrame, "局域网数据帧已过期或属于其它通道。",
            "The LAN frame has expired or belongs to another channel.");
        row("ping invalid", LanSyncStatus::PingInvalid, "局域网延迟探测无效。", "Invalid LAN latency probe.");
        row("not allowed from the viewer", LanSyncStatus::NotAllowedFromViewer, "非编辑端发送了不允许的数据。",
            "The non-editing end sent data that is not allowed.");
        row("unsupported data type", LanSyncStatus::UnsupportedDataType, "局域网数据类型尚未支持。",
            "This LAN data type is not supported yet.");
        row("command changed", LanSyncStatus::CommandChanged, "同一同步命令的内容发生变化。",
            "The content of the same sync command changed.");
        row("references outside the baseline", LanSyncStatus::ReferencesOutsideBaseline,
            "素材引用不在 Cloud 授权基线中。", "The asset references are not in the Cloud-authorised baseline.");
        // The project checks' reasons are their own source texts, shown in the language of the moment.
        row("project refused: version", {LanSyncStatus::ProjectRefused, QStringLiteral("局域网工程版本无效。")},
            "局域网工程版本无效。", "The LAN project's version is invalid.");
        // A second reason under the same state shows that the text follows the reason, not the
        // state alone: one ProjectRefused gives two different lines.
        row("project refused: path", {LanSyncStatus::ProjectRefused, QStringLiteral("素材路径无效。")},
            "素材路径无效。", "Invalid asset path.");
    }

    // One line read in Chinese, after a switch in English, and after the switch back in Chinese again:
    // nothing of the text is kept between the reads.
    void textsInBothLanguages()
    {
        QFETCH(LanSyncStatusLine, line);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // The language is shared state outside this object, so it is set here instead of relying
        // on what an earlier row or test left behind.
        setUiLanguage(false);
        // A failing QCOMPARE returns from the function at once. Without the guard, a failure on
        // the English text would leave English on for whatever runs next.
        auto restore = qScopeGuard([] { setUiLanguage(false); });
        QCOMPARE(LanSyncController::statusTextOf(line), chinese);
        // The line object stays the same across the switch, so a text fixed when the line was made
        // would still be Chinese at the next comparison.
        setUiLanguage(true);
        QCOMPARE(LanSyncController::statusTextOf(line), english);
        setUiLanguage(false);
        QCOMPARE(LanSyncController::statusTextOf(line), chinese);
    }
};

ORVANE_TEST_MAIN(TestLanSyncStatus)
#include "tst_lansyncstatus.moc"
