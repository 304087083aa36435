# Development build settings. A release build passes -DPUSHER_SETTINGS_FILE=<its own file> with the same variables.

# Preference store cipher: a 32-character key text (its UTF-8 bytes are the AES-256 key) and a Base64 16-byte IV.
set(PUSHER_PREFS_KEY "dev-pusher-prefs-key-0123456789a")
set(PUSHER_PREFS_IV "ZGV2LXB1c2hlci1pdi0wMQ==")
# Data table scrambling key: 8 characters.
set(PUSHER_TABLE_KEY "Dv7kQ2pX")
# Version code reported by the desktop shell.
set(PUSHER_VERSION_CODE 1)
set(PUSHER_VERSION_NAME "0.1.0")
# Pages the game links to (terms of service, privacy policy, the store page behind "Contact us" and rating).
set(PUSHER_TERMS_URL "https://pellora.example/terms")
set(PUSHER_PRIVACY_URL "https://pellora.example/privacy")
set(PUSHER_STORE_URL "https://pellora.example/store/joyvale")
