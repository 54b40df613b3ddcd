.pragma library
.import Velmo 1.0 as Velmo

// Who may act on whom in the window, read by every menu and card that
// offers moderation: administrators and the owner act on plain members only;
// the platform applies its own rank rule again.
function actsOn(viewerRole, memberRole) {
    return viewerRole > Velmo.MemberRole.Member && memberRole < Velmo.MemberRole.Admin
}

// Anyone may report what someone else wrote, never their own.
function mayReport(isSelf) {
    return !isSelf
}
