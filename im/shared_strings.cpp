/*
 * Interns short, non-empty strings in a bounded set and returns the stored copy, so equal texts
 * share one buffer.
 */
#include "im/shared_strings.h"

QString SharedStrings::shared(const QString& text)
{
    if (text.isEmpty() || text.size() > kMaxLength)
        return text;
    const auto it = table_.constFind(text);
    if (it != table_.constEnd())
        return *it;
    if (table_.size() >= capacity_)
        table_.clear();
    table_.insert(text);
    return text;
}
