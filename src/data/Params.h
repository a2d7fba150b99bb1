// Named statement parameters with typed values, and their form on the wire.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <libpq-fe.h>
#include <vector>

namespace lumivera::data {

class Param {
public:
    explicit Param(QString name)
        : name_(std::move(name)) {}
    const QString &name() const { return name_; }
    const QVariant &value() const { return value_; }

    void setValue(const QVariant &value) { value_ = value; }
    void setAsString(const QString &value) { value_ = value; }
    // A text value (or NULL) that the server reads as `type`, whatever it meets.
    void setType(Oid type) { type_ = type; }
    Oid type() const { return type_; }
    void setAsInteger(qint64 value) { value_ = value; }
    void clear() { value_ = QVariant(); }

private:
    QString name_;
    QVariant value_;
    Oid type_ = 0;
};

class Params {
public:
    // Created on first use; names are case-insensitive. The reference stays valid while the list
    // lives, also after later names are added.
    Param &byName(const QString &name);
    const Param *find(const QString &name) const;
    void clear() {
        items_.clear();
        index_.clear();
    }

private:
    std::deque<Param> items_;           // a deque never moves its elements when it grows
    QHash<QString, std::size_t> index_; // lower-case name -> position in items_
};

// The values of one call to PQexecParams, kept alive for the call.
struct WireParams {
    std::vector<Oid> types;
    std::vector<QByteArray> values;
    std::vector<const char *> pointers;
    std::vector<int> lengths;
    std::vector<int> formats;

    int count() const { return static_cast<int>(types.size()); }
};

// Binds `names` (in placeholder order) to values from `params`; a name without a value is an error.
// Strings travel untyped so that the server reads them as the column or cast they meet requires,
// unless their parameter names a type.
WireParams bindParams(const QStringList &names, const Params &params);

} // namespace lumivera::data
