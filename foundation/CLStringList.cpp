#include "CLStringList.h"

bool CLStringList::append(const CLString &text)
{
    CLString *copy = new CLString(text);
    if (!copy || copy->length() != text.length() || !add(copy)) {
        delete copy;
        return false;
    }
    return true;
}

bool CLStringList::append(CLString *text)
{
    if (!text)
        return false;
    if (!add(text)) {
        delete text;
        return false;
    }
    return true;
}

bool CLStringList::prepend(const CLString &text)
{
    CLString *copy = new CLString(text);
    if (!copy || copy->length() != text.length()) {
        delete copy;
        return false;
    }
    return prepend(copy);
}

bool CLStringList::prepend(CLString *text)
{
    if (!text)
        return false;
    if (!insertAt(0, text)) {
        delete text;
        return false;
    }
    return true;
}

bool CLStringList::insertAt(int index, CLString *text)
{
    if (!text || index < 0 || index > count())
        return false;
    if (index == count())
        return add(text);
    // Rebuild through a second list: moving nodes allocates nothing, so only
    // the new node can fail, and then the order is restored as it was.
    CLList<CLString> rebuilt;
    for (int i = 0; i < index; ++i)
        moveFirstTo(rebuilt);
    bool added = rebuilt.add(text);
    while (moveFirstTo(rebuilt)) { }
    while (rebuilt.moveFirstTo(*this)) { }
    return added;
}

int CLStringList::totalLength() const
{
    int total = 0;
    for (const CLString *piece : *this) {
        if (piece)
            total += piece->length();
    }
    return total;
}

CLString *CLStringList::join()
{
    if (count() == 1)
        return get(0);
    int total = totalLength();
    CLString *joined = new CLString(total);
    // A failed buffer leaves the shared empty text, too small for anything but an empty result.
    if (!joined || joined->capacity() < 2 * total + 2 || !CLList<CLString>::add(joined)) {
        delete joined;
        return nullptr;
    }
    // The joined string went in at the tail; fill it from every piece before it, then drop them.
    while (get(0) != joined) {
        CLString *piece = removeAt(0);
        if (piece)
            joined->append(*piece);
        delete piece;
    }
    return joined;
}
