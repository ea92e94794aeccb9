/* The floor: a bare GTK 3 + WebKitGTK window on one address, with the same
 * engine settings as the program (persistent cookies, the web process in the
 * sandbox) and nothing else. Benchmarks only.
 *   baseline [--cpu-painting] [--cache-model=viewer|document|web] <address> <test certificate, PEM>
 * The options are there to measure, one at a time, what an engine setting
 * saves on the floor.
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void trust(WebKitWebContext *context, const char *pem_path) {
  GError *error = NULL;
  GTlsCertificate *certificate = g_tls_certificate_new_from_file(pem_path, &error);
  if (!certificate) {
    g_printerr("%s\n", error->message);
    return;
  }
  GPtrArray *names = g_tls_certificate_get_dns_names(certificate);
  for (guint i = 0; names && i < names->len; i++) {
    gsize size = 0;
    const char *data = g_bytes_get_data(names->pdata[i], &size);
    gchar *host = g_strndup(data, size);
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
    g_free(host);
  }
  if (names) g_ptr_array_unref(names);
  g_object_unref(certificate);
}

int main(int argc, char **argv) {
  gboolean cpu_painting = FALSE;
  const char *cache_model = NULL;
  while (argc > 3) {
    if (strcmp(argv[1], "--cpu-painting") == 0)
      cpu_painting = TRUE;
    else if (strncmp(argv[1], "--cache-model=", 14) == 0)
      cache_model = argv[1] + 14;
    else
      return 2;
    argv++;
    argc--;
  }
  if (argc != 3) return 2;
  gtk_init(NULL, NULL);
  gchar *data = g_build_filename(g_get_user_data_dir(), "tessivo-baseline", NULL);
  gchar *cache = g_build_filename(g_get_user_cache_dir(), "tessivo-baseline", NULL);
  WebKitWebsiteDataManager *manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, NULL);
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
  gchar *cookies = g_build_filename(data, "cookies.sqlite", NULL);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (cache_model)
    webkit_web_context_set_cache_model(context, strcmp(cache_model, "viewer") == 0     ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                                : strcmp(cache_model, "document") == 0 ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                                                       : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  trust(context, argv[2]);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  GtkWidget *view = webkit_web_view_new_with_context(context);
  if (cpu_painting)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
