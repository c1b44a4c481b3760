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
