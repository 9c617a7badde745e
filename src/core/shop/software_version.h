#pragma once

#include "core/fallible.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One version on sale, as the catalogue lists it. Parsed once when the catalogue arrives, so that
// nothing above core reads the shop's JSON.
struct SoftwareVersion
{
    QString id;     // the catalogue's "id" in its text form, whatever JSON type the shop used
    QString name;   // unique within the catalogue: it is the key of the selection
    // The first of "price", "softPrice" and "couponSoftPrice" that is present and not null, when it reads
    // as a number that is not negative; none otherwise, so the buyer sees no price rather than a guess.
    std::optional<double> price;

    // The price for the catalogue's rules: 0 when it is unknown.
    double listPrice() const { return price.value_or(0); }

    bool operator==(const SoftwareVersion &) const = default;

    static SoftwareVersion fromJson(const QJsonObject &entry);
    // The versions of a catalogue reply, in the shop's order; a failure when its "data" is not a list.
    // Entries that are not objects name no version and are left out.
    static Fallible<QList<SoftwareVersion>> listFrom(const QJsonObject &reply);
};
