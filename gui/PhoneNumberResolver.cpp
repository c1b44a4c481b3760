#include "PhoneNumberResolver.h"

PhoneNumberResolver::PhoneNumberResolver(QObject *parent)
    : QObject(parent)
{ }
