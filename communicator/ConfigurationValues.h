#pragma once

class CLString;

// Integer configuration properties by id, as the configuration service keeps
// them. The configuration service (kConfigurationServiceId) offers this to the core services
// below it, which cannot include it directly. May be called from any thread.
class ConfigurationValues
{
public:
    virtual ~ConfigurationValues() = default;

    // 0 with *value set when the property holds a base-10 integer; 1 when it
    // has no value and 2 when its text is not such a number (*value untouched).
    virtual int GetIntValue(int id, int *value) = 0;
    // 0 with out set to the property's text; 1 when it has no value (out
    // untouched). An implementation that keeps only integers has no texts.
    virtual int GetStringValue(int, CLString &) { return 1; }
};
