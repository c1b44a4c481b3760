#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>

// The descriptor of one contact detail type: its name and the names of its
// fields by number. One descriptor per type lives for the whole process; keys
// point at it, so descriptors are compared by identity.
//
// Threads: the registry is filled during static initialisation (the built-in
// types) and only read afterwards, so it takes no lock.
class CLContactDetailType
{
public:
    virtual ~CLContactDetailType();

    virtual QLatin1String name() const = 0;
    // Empty when the type has no such field.
    virtual QLatin1String valueName(int field) const = 0;
    // The field of a value name (exact letter case); -1 and *ok false when
    // there is none. ok may be null.
    virtual int valueOf(const QString &valueName, bool *ok) const = 0;

    // Appends a further descriptor (not owned); true when the registry is not empty afterwards.
    static bool registerType(const CLContactDetailType *type);
    // Every registered descriptor in registration order.
    static const QList<const CLContactDetailType *> &registeredTypes();
    // The descriptor of no type: empty name, no fields.
    static const CLContactDetailType *nullType();
};

// The type names of the built-in detail types (letter case as written).
namespace ContactDetailTypeName {
inline constexpr char Avatar[] = "avatar";
inline constexpr char DisplayInfo[] = "displayInfo";
inline constexpr char Email[] = "email";
inline constexpr char Favorite[] = "favorite";
inline constexpr char Name[] = "name";
inline constexpr char Note[] = "note";
inline constexpr char Organization[] = "organization";
inline constexpr char PhoneNumber[] = "phoneNumber";
inline constexpr char Rating[] = "rating";
inline constexpr char Type[] = "type";
inline constexpr char Url[] = "Url";
inline constexpr char Uuid[] = "Uuid";
} // namespace ContactDetailTypeName
