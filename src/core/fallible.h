#pragma once

#include <QString>

#include <optional>
#include <utility>

// A value or the text of what went wrong. Operations return these instead of throwing,
// so every failure can be logged with its exact line where it is handled.
template <typename T>
class Fallible
{
public:
    static Fallible success(T value) { return Fallible(std::move(value), {}); }
    static Fallible failure(QString error) { return Fallible(std::nullopt, std::move(error)); }

    bool ok() const { return _value.has_value(); }
    const T &value() const { return *_value; }
    T valueOr(T fallback) const { return _value.value_or(std::move(fallback)); }
    const QString &error() const { return _error; }

private:
    Fallible(std::optional<T> value, QString error) : _value(std::move(value)), _error(std::move(error)) {}

    std::optional<T> _value;
    QString _error;
};
