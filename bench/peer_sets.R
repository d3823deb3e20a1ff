# Writes the data sets of the peer benchmark as their users would: write.csv() of the
# data frame as its package ships it, row names and all. Each argument after the folder
# is PACKAGE::NAME; a file that is already there is kept.
#
# Usage: Rscript peer_sets.R FOLDER PACKAGE::NAME...
args <- commandArgs(trailingOnly = TRUE)
folder <- args[1]
dir.create(folder, showWarnings = FALSE, recursive = TRUE)
for (set in args[-1]) {
  parts <- strsplit(set, "::", fixed = TRUE)[[1]]
  path <- file.path(folder, paste0(parts[2], ".csv"))
  if (file.exists(path)) next
  e <- new.env()
  data(list = parts[2], package = parts[1], envir = e)
  frame <- as.data.frame(get(parts[2], envir = e))
  # written beside and moved in, so that a run stopped halfway leaves no short file
  write.csv(frame, paste0(path, ".part"))
  file.rename(paste0(path, ".part"), path)
}
