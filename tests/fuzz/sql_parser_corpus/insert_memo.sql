INSERT INTO Parametres
 ( `Agence`, `Utilisateur`, `Section`, `Cle`, `ValeurType`, `ValeurMemo`)  
 VALUES 
 ( :Agence, :Utilisateur, :Section, :Cle, :ValeurType, :Valeur )