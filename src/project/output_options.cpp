/*
 * Maps a stored frame rate onto one of the offered rates and keeps the fixed list of output
 * shapes, which is looked up by the value a project stores. Any rate that is missing,
 * unconvertible or not offered becomes the default. Any unknown shape value becomes the first
 * entry, portrait.
 */
#include "project/output_options.h"

#include <cmath>
#include <optional>

namespace qw {

namespace {

// Reals are cut to their whole part, and the 1e15 bound keeps that cast inside long long. Text is
// trimmed and must be a whole number: " 60 " gives 60, while "29.97" fails and ends up as the
// default.
std::optional<long long> whole_number(const QVariant& rate) {
    switch (rate.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double value = rate.toDouble();
        if (!std::isfinite(value) || std::fabs(value) > 1e15) return std::nullopt;
        return static_cast<long long>(std::trunc(value));
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        const long long value = rate.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<long long>(value) : std::nullopt;
    }
    default: {
        bool ok = false;
        const long long value = rate.toLongLong(&ok);
        return ok ? std::optional<long long>(value) : std::nullopt;
    }
    }
}

}  // namespace

int output_frame_rate(const QVariant& rate) {
    const auto value = whole_number(rate);
    // The range test comes before the cast to int, so a huge value cannot be narrowed into an
    // offered rate.
    if (!value || *value < 0 || *value > 1000 || !OUTPUT_FRAME_RATES.contains(static_cast<int>(*value)))
        return DEFAULT_FRAME_RATE;
    return static_cast<int>(*value);
}

const QList<OutputShape>& output_shapes() {
    // Built once, on first use. Portrait must stay first, because unknown values fall back to
    // index 0.
    static const QList<OutputShape> shapes{
        {QStringLiteral("portrait"), QStringLiteral("Portrait"), 1080, 1920},
        {QStringLiteral("landscape"), QStringLiteral("Landscape"), 1920, 1080},
        {QStringLiteral("square"), QStringLiteral("Square (1080\u00d71080)"), 1080, 1080},
        {QStringLiteral("portrait_4_5"), QStringLiteral("Vertical 4:5 (1080\u00d71350)"), 1080, 1350},
    };
    return shapes;
}

int output_shape_index(const QString& value) {
    const QList<OutputShape>& shapes = output_shapes();
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (shapes[i].value == value) return int(i);
    // No match, including an empty value, gives 0, portrait.
    return 0;
}

// The returned reference points into the static list and stays valid for the program's life.
const OutputShape& output_shape(const QString& value) { return output_shapes()[output_shape_index(value)]; }

}  // namespace qw
