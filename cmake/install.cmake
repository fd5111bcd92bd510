# Placeholder: installation rules arrive with the plug-in.
