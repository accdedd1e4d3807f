# Run by cpack on the files it has installed for a package, before it packs
# them. install() creates directories through the umask (0700 under umask
# 077): make them 0755. Files keep the modes install() gave them.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_DIRECTORY}"
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
