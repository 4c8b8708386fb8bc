/*
** plain_libcurl: the benchmark's yardstick for the Windows build. It
** downloads one URL into one file with a plain libcurl easy handle and the
** same eight options the module sets, and nothing else: each chunk goes to
** a stream opened "wb" with fwrite, on the C run-time's own buffer, and the
** progress call does nothing. Built on the same libcurl and C run-time as
** geturl.dll, it is what om-host.exe through the module is measured
** against (bench/run-windows).
** Usage: plain_libcurl URL FILE   (exit 0 on success, else 1 and the error)
*/
#define CURL_DISABLE_DEPRECATION /* the classic progress call, as the module */
#include <curl/curl.h>
#include <stdio.h>

static size_t write_chunk(char *data, size_t size, size_t count, void *stream) {
  return fwrite(data, size, count, static_cast<FILE *>(stream));
}

static int ignore_progress(void *, double, double, double, double) { return 0; }

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: plain_libcurl URL FILE\n");
    return 2;
  }
  FILE *file = fopen(argv[2], "wb");
  if (!file) {
    perror(argv[2]);
    return 1;
  }
  curl_global_init(CURL_GLOBAL_ALL);
  CURL *curl = curl_easy_init();
  if (!curl) {
    fprintf(stderr, "plain_libcurl: no easy handle\n");
    return 1;
  }
  char error_text[CURL_ERROR_SIZE];
  error_text[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_chunk);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void *>(file));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, ignore_progress);
  curl_easy_setopt(curl, CURLOPT_PROGRESSDATA, static_cast<void *>(nullptr));
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (fclose(file) != 0 && result == CURLE_OK) {
    perror(argv[2]);
    return 1;
  }
  if (result != CURLE_OK) {
    fprintf(stderr, "plain_libcurl: %s: %s (error: %d)\n", argv[1],
            error_text[0] ? error_text : curl_easy_strerror(result), static_cast<int>(result));
    return 1;
  }
  return 0;
}
