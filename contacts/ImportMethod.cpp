/*
 * Numbers import objects from one atomic counter, whichever thread constructs them.
 */
#include "ImportMethod.h"

#include <atomic>

namespace {

std::atomic<int> lastInstance(0);

} // namespace

ImportMethod::ImportMethod()
    : m_instance(++lastInstance)
{ }

ImportMethod::~ImportMethod() = default;
