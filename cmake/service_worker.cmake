# Writes the site's service worker from web/sw.js: the SHA-256 of each of the site's files, and its
# version, a hash of that listing, so that a site that changes in any byte is a new version to the
# browser, and the worker can check every file it keeps and serves.
#   cmake -DSITE=dir -DFILES="a b ..." -DTEMPLATE=web/sw.js -DOUT=dir/sw.js -P service_worker.cmake
separate_arguments(FILES UNIX_COMMAND "${FILES}")
set(contents "")
foreach(file IN LISTS FILES)
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND contents "${file} ${hash}\n")
endforeach()
string(SHA256 version "${contents}")
string(SUBSTRING ${version} 0 16 MANDEX_SITE_VERSION)
# In a JavaScript string: the file names are the build's own, without quotes or backslashes.
string(REPLACE "\n" "\\n" MANDEX_SITE_LISTING "${contents}")
configure_file(${TEMPLATE} ${OUT} @ONLY)
