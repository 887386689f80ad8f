# The chart of bench/run.sh: each corpus's warm time for velatr (64-bit, and the 32-bit build
# where it ran), the previous main where it was timed, GNU sort with one thread and with every
# core, uutils sort, and the floor.
#   gnuplot -e "data='FILE'; out='bench/chart.png'; has32=0; hasprev=1" bench/chart.gp
# FILE holds a row a case: name, velatr, velatr 32-bit (NaN where not run), GNU sort one
# thread, GNU sort every core, floor, previous main (NaN where not run), uutils sort (seconds).
# bench/run.sh keeps the last run's FILE as bench/chart.dat, so the chart can be drawn again.
set terminal pngcairo size 1400,620 font "DejaVu Sans,11"
set output out
set title "Seconds to sort each corpus (warm, median): lower is better"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set key top left
set ylabel "seconds"
set yrange [0:*]
set grid ytics
set xtics rotate by -45 scale 0
# A case is a corpus's letter (bench/corpus_lines.cpp), then any switches: named in words.
corpus(k) = k eq "R" ? "random" : k eq "P" ? "paths" : k eq "D" ? "1,000 words" : \
            k eq "S" ? "sorted" : k eq "V" ? "reverse-sorted" : k eq "E" ? "one line repeated" : \
            k eq "J" ? "Shift-JIS" : k eq "L" ? "logs" : k eq "C" ? "source code" : \
            k eq "H" ? "short phrases" : k eq "F" ? "fixed-width" : k eq "M" ? "mixed case" : k
case_name(c) = corpus(c[1:1]) . (strlen(c) > 1 ? " " . c[2:] : "")
if (!exists("has32")) has32 = 0
if (!exists("hasprev")) hasprev = 0
# Series left out where they were not timed.
plot data using 2:xtic(case_name(strcol(1))) title (has32 ? "velatr (64-bit)" : "velatr") lc rgb "#2e7d32", \
     '' using (has32 ? $3 : NaN) title (has32 ? "velatr (32-bit)" : "") lc rgb "#81c784", \
     '' using (hasprev ? $7 : NaN) title (hasprev ? "velatr, previous main" : "") lc rgb "#a5d6a7", \
     '' using 4 title "GNU sort, 1 thread" lc rgb "#1565c0", \
     '' using 5 title "GNU sort, every core" lc rgb "#90caf9", \
     '' using 8 title "uutils sort, every core" lc rgb "#ef6c00", \
     '' using 6 title "floor (read, split, write)" lc rgb "#9e9e9e"
