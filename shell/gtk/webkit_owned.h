// How the web engine's and the network library's own reference-counted
// values are released, for glib::Owned (everything else they hand out is a
// GObject).
#pragma once

#include <webkit2/webkit2.h>

#include "shell/glib/owned.h"

TESSIVO_GLIB_RELEASE(WebKitUserScript, webkit_user_script_unref);
TESSIVO_GLIB_RELEASE(WebKitUserContentFilter, webkit_user_content_filter_unref);
TESSIVO_GLIB_RELEASE(WebKitScriptMessageReply, webkit_script_message_reply_unref);
TESSIVO_GLIB_RELEASE(SoupMessageHeaders, soup_message_headers_unref);
TESSIVO_GLIB_RELEASE(WebKitFeatureList, webkit_feature_list_unref);
