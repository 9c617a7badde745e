#pragma once

#include <QString>

#include <utility>

// A value or the text of what went wrong. Operations return these instead of throwing,
// so every failure can be logged with its exact line where it is handled.
template <typename T>
class Fallible
{
public:
    static Fallible success(T value) { return Fallible(true, std::move(value), {}); }
    static Fallible failure(QString error) { return Fallible(false, T{}, std::move(error)); }

    bool ok() const { return _ok; }
    const T &value() const { return _value; }
    T valueOr(T fallback) const { return _ok ? _value : std::move(fallback); }
    const QString &error() const { return _error; }

private:
    Fallible(bool ok, T value, QString error) : _ok(ok), _value(std::move(value)), _error(std::move(error)) {}

    // A plain member rather than std::optional: T is itself often an optional, and GCC 12 reports
    // nested optionals as maybe-uninitialized.
    bool _ok;
    T _value;
    QString _error;
};
