#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// What the chat window tells the server about the machine it runs on.
namespace local_facts {

struct InterfaceAddresses
{
    bool isLoopback = false;
    QList<QHostAddress> addresses;   // in the order the system lists them
};

// The first usable address of the first interface, in the system's order, that has one. Loopback
// interfaces, loopback addresses (127.0.0.0/8, ::1) and link-local addresses do not count; "" when
// nothing is left.
QString ipAddress(const QList<InterfaceAddresses> &interfaces);

// "Windows 10 (Build 19045)" from the output of the "ver" command; "Windows" when the output holds no
// version of three dot-separated numbers.
QString windowsVersion(const QString &verOutput);

} // namespace local_facts
