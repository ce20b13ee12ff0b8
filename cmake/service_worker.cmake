# Writes the site's service worker from web/sw.js: the site's files, and its version, a hash of
# their names and contents, so that a site that changes in any byte is a new version to the browser.
#   cmake -DSITE=dir -DFILES="a b ..." -DTEMPLATE=web/sw.js -DOUT=dir/sw.js -P service_worker.cmake
separate_arguments(FILES UNIX_COMMAND "${FILES}")
set(contents "")
foreach(file IN LISTS FILES)
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND contents "${file} ${hash}\n")
endforeach()
string(SHA256 version "${contents}")
string(SUBSTRING ${version} 0 16 MANDEX_SITE_VERSION)
list(JOIN FILES " " MANDEX_SITE_FILES)
configure_file(${TEMPLATE} ${OUT} @ONLY)
