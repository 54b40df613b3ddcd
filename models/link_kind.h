#pragma once

// What the one platform link of a message leads to; the values are those of
// a record's `linkType`, which decides the preview card it gets.
enum class LinkKind : int {
    None = 0,
    Video = 1,
    LiveRoom = 2,
    WebPage = 3,
};
