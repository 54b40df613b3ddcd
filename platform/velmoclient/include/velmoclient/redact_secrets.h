#pragma once

#include <QString>

// Masks the values of secret keys (token, sig, userSig, vsig, signature,
// password, X-Velmo-Signature) in URLs, form bodies, header lines and JSON
// text, so that whatever is logged can be shared without leaking a login.
QString redactSecrets(const QString& text);
