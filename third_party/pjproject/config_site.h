/* Build settings of the SIP stack for Lumadesk. */

/* Application digest callbacks (PJSIP_CRED_DATA_EXT_AKA) without AKA itself:
 * Debian's source carries no Milenage. */
#define PJSIP_HAS_DIGEST_AKA_AUTH 1
#define PJSIP_AKA_HAS_MILENAGE 0

/* Audio only; the user agent offers G.711, G.729 and AMR. */
#define PJMEDIA_HAS_VIDEO 0
#define PJMEDIA_HAS_SPEEX_CODEC 0
#define PJMEDIA_HAS_GSM_CODEC 0
#define PJMEDIA_HAS_G722_CODEC 0
#define PJMEDIA_HAS_L16_CODEC 0
#define PJMEDIA_HAS_ILBC_CODEC 0
#define PJMEDIA_HAS_G7221_CODEC 0
#define PJMEDIA_HAS_OPUS_CODEC 0
#define PJMEDIA_HAS_SILK_CODEC 0

/* Presence subscriptions ask for 300 s unless a package says otherwise. */
#define PJSIP_PRES_DEFAULT_EXPIRES 300

/* Whole messages up to the largest UDP datagram (RFC 3261 18.1.1), on every
 * transport: a long header or a large event body arrives in one piece. The event
 * packages still refuse bodies over their own, smaller limit. */
#define PJSIP_MAX_PKT_LEN 65535

/* PortAudio's device probe runs on a thread of its own instead of inside the
 * stack's start, which the window waits for: the application registers the
 * driver once the probe has ended. */
#define PJMEDIA_AUDIO_DEV_PORTAUDIO_REGISTERED_LATER 1
