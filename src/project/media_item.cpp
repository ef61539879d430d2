#include "project/media_item.h"

#include <QFileInfo>
#include <QLocale>

#include <charconv>
#include <cmath>

namespace qw {

bool is_media_item(const QVariant& data) { return data.typeId() == QMetaType::QVariantMap; }

bool is_null_value(const QVariant& value) { return !value.isValid() || value.isNull(); }

std::optional<double> item_duration(const MediaItem& item) {
    const QVariant value = item.value(item_key::duration);
    if (is_null_value(value)) return std::nullopt;
    return value.toDouble();
}

double item_duration_or(const MediaItem& item, double fallback) { return item_duration(item).value_or(fallback); }

QString format_seconds(double seconds) {
    // std::to_chars rounds the exact binary value correctly (ties to even), which
    // the one-decimal display promises; printf-style helpers of some libraries
    // round ties away from zero.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1);
    if (result.ec != std::errc()) return QString::number(seconds, 'f', 1);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString format_frame_rate(double rate) {
    if (std::isfinite(rate) && rate == std::trunc(rate) && std::fabs(rate) < 1e15)
        return QString::number(static_cast<long long>(rate));
    return QString::number(rate, 'g', QLocale::FloatingPointShortest);
}

namespace {

QString file_name(const MediaItem& item) { return QFileInfo(item.value(item_key::path).toString()).fileName(); }

ItemDisplay image_display(const MediaItem& item) {
    QString text = file_name(item) + QStringLiteral(" (") +
                   format_seconds(item_duration_or(item, DEFAULT_IMAGE_DURATION)) + QStringLiteral("s");
    const int rotation = item.value(item_key::rotation, 0).toInt();
    if (rotation != 0) text += QStringLiteral(", ") + QString::number(rotation) + QChar(0x00B0);
    text += QLatin1Char(')');
    return {true, text, ItemIcon::Image};
}

ItemDisplay video_display(const MediaItem& item) {
    QStringList parts;
    if (const auto duration = item_duration(item)) parts.append(format_seconds(*duration) + QStringLiteral("s"));
    const QVariant rate = item.value(item_key::frame_rate);
    if (!is_null_value(rate)) parts.append(format_frame_rate(rate.toDouble()) + QStringLiteral(" fps"));
    QString text = file_name(item);
    if (!parts.isEmpty()) text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    return {true, text, ItemIcon::Video};
}

ItemDisplay transition_display(const MediaItem& item) {
    const QString seconds = format_seconds(item_duration_or(item, DEFAULT_TRANSITION_DURATION)) + QStringLiteral("s)");
    const QString kind = item.value(item_key::transition_type).toString();
    if (kind == transition_kind::fade_in) return {true, QStringLiteral("Fade In (") + seconds, ItemIcon::FadeIn};
    if (kind == transition_kind::fade_out) return {true, QStringLiteral("Fade Out (") + seconds, ItemIcon::FadeOut};
    return {true, QStringLiteral("Cross Fade (") + seconds, ItemIcon::CrossFade};
}

}  // namespace

ItemDisplay item_display(const QVariant& data) {
    if (!is_media_item(data)) return {};
    const MediaItem item = data.toMap();
    const QString type = item.value(item_key::type).toString();
    if (type == item_type::image) return image_display(item);
    if (type == item_type::video) return video_display(item);
    if (type == item_type::transition) return transition_display(item);
    return {};
}

}  // namespace qw
