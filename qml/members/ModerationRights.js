.pragma library

// Who may act on whom in the window, read by every menu and card that
// offers moderation: administrators (2) and the owner (3) act on plain
// members (role below 2) only; the platform applies its own rank rule again.
function actsOn(viewerRole, memberRole) {
    return viewerRole > 1 && memberRole < 2
}

// Anyone may report what someone else wrote, never their own.
function mayReport(isSelf) {
    return !isSelf
}
